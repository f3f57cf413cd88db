/*
 * Builds the current path as a pending move plus a list of subpaths, each keeping parallel x, y
 * and curve-flag vectors. A moveto only records a point, and the next lineto, curveto or closepath
 * turns it into a new subpath. Drawing after a closed subpath opens a fresh subpath at that
 * subpath's last point. Point and subpath capacities double as they fill.
 */
#include "pdf/graphics/GraphicsPath.h"

GraphicsSubpath::GraphicsSubpath(double x, double y) {
    x_.reserve(capacity_);
    y_.reserve(capacity_);
    curve_.reserve(capacity_);
    Append(x, y, false);
}

// Doubles capacity until it covers needed, e.g. 16 to 32 to 64 for needed 40, and reserves all
// three vectors alike so they grow in step.
void GraphicsSubpath::Reserve(int needed) {
    if (needed <= capacity_) return;
    while (capacity_ < needed) capacity_ *= 2;
    x_.reserve(capacity_);
    y_.reserve(capacity_);
    curve_.reserve(capacity_);
}

void GraphicsSubpath::Append(double x, double y, bool curve) {
    Reserve(GetPointCount() + 1);
    x_.push_back(x);
    y_.push_back(y);
    curve_.push_back(curve);
}

void GraphicsSubpath::LineTo(double x, double y) {
    Append(x, y, false);
}

void GraphicsSubpath::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    // Reserves room for all three points up front, so the Appends below find the capacity already
    // covering them.
    Reserve(GetPointCount() + 3);
    Append(x1, y1, true);
    Append(x2, y2, true);
    Append(x3, y3, false);
}

void GraphicsSubpath::Close() {
    // The closing point is added only when the last point differs from the first, so an
    // already-closed outline gets no zero-length segment.
    if (x_.back() != x_.front() || y_.back() != y_.front()) Append(x_.front(), y_.front(), false);
    closed_ = true;
}

GraphicsPath::GraphicsPath() {
    subpaths_.reserve(capacity_);
}

std::unique_ptr<GraphicsPath> GraphicsPath::Copy() const {
    return std::make_unique<GraphicsPath>(*this);
}

void GraphicsPath::MoveTo(double x, double y) {
    movePending_ = true;
    moveX_ = x;
    moveY_ = y;
}

void GraphicsPath::StartSubpathIfNeeded() {
    if (movePending_) {
        if (static_cast<int>(subpaths_.size()) == capacity_) {
            capacity_ *= 2;
            subpaths_.reserve(capacity_);
        }
        subpaths_.emplace_back(moveX_, moveY_);
        movePending_ = false;
    } else if (!subpaths_.empty() && subpaths_.back().IsClosed()) {
        if (static_cast<int>(subpaths_.size()) == capacity_) {
            capacity_ *= 2;
            subpaths_.reserve(capacity_);
        }
        const GraphicsSubpath& last = subpaths_.back();
        double x = last.GetLastX();
        double y = last.GetLastY();
        subpaths_.emplace_back(x, y);
    }
}

void GraphicsPath::LineTo(double x, double y) {
    StartSubpathIfNeeded();
    // Callers only draw from a current point; a bare lineto on an empty path
    // starts a subpath at its own point rather than touching a missing one.
    if (subpaths_.empty()) {
        subpaths_.emplace_back(x, y);
        return;
    }
    subpaths_.back().LineTo(x, y);
}

void GraphicsPath::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    StartSubpathIfNeeded();
    // An empty path with no pending move starts its subpath at the first control point.
    if (subpaths_.empty()) subpaths_.emplace_back(x1, y1);
    subpaths_.back().CurveTo(x1, y1, x2, y2, x3, y3);
}

void GraphicsPath::Close() {
    // A closepath right after a moveto still turns the pending move into a one-point subpath
    // before closing it; Close then adds no point, because first and last are the same.
    if (movePending_) {
        if (static_cast<int>(subpaths_.size()) == capacity_) {
            capacity_ *= 2;
            subpaths_.reserve(capacity_);
        }
        subpaths_.emplace_back(moveX_, moveY_);
        movePending_ = false;
    }
    if (subpaths_.empty()) return;
    subpaths_.back().Close();
}
