// The current path of the graphics state: subpaths of line and Bézier points in
// user space, with a move that stays pending until something is drawn from it.
#pragma once

#include <memory>
#include <vector>

// One subpath: points with a curve flag each (true for the two control points
// of a Bézier segment) and a closed flag. The first point is never a curve point.
class GraphicsSubpath {
public:
    GraphicsSubpath(double x, double y);

    int GetPointCount() const { return static_cast<int>(x_.size()); }
    int GetCapacity() const { return capacity_; }
    double GetX(int i) const { return x_[i]; }
    double GetY(int i) const { return y_[i]; }
    bool IsCurvePoint(int i) const { return curve_[i]; }
    double GetLastX() const { return x_.back(); }
    double GetLastY() const { return y_.back(); }
    bool IsClosed() const { return closed_; }

    void LineTo(double x, double y);
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    // Adds a line back to the first point when the last one differs, then marks closed.
    void Close();

private:
    void Append(double x, double y, bool curve);
    void Reserve(int needed);

    std::vector<double> x_;
    std::vector<double> y_;
    std::vector<bool> curve_;
    int capacity_ = 16;
    bool closed_ = false;
};

class GraphicsPath {
public:
    GraphicsPath();

    std::unique_ptr<GraphicsPath> Copy() const;

    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void Close();

    // A path has a current point once it has a subpath or a pending move.
    bool HasCurrentPoint() const { return movePending_ || !subpaths_.empty(); }
    bool IsMovePending() const { return movePending_; }
    int GetSubpathCount() const { return static_cast<int>(subpaths_.size()); }
    int GetCapacity() const { return capacity_; }
    const GraphicsSubpath& GetSubpath(int i) const { return subpaths_[i]; }
    const GraphicsSubpath& GetLastSubpath() const { return subpaths_.back(); }

private:
    // Makes sure the last subpath is open and receives the next point.
    void StartSubpathIfNeeded();

    bool movePending_ = false;
    double moveX_ = 0;
    double moveY_ = 0;
    std::vector<GraphicsSubpath> subpaths_;
    int capacity_ = 16;
};
