/*
 * Takes the queue's crashed notification on the delivery thread, wraps its payload in an event
 * queued to itself, and runs the crash callback when the GUI thread's loop handles that event.
 */
#include "app/MyMonitor.h"

wxDEFINE_EVENT(kEVT_QUEUE_CRASHED, MyMonitor::Event);

MyMonitor::Event::Event(const boost::any& payload)
    : wxEvent(-1, kEVT_QUEUE_CRASHED), payload_(payload) {}

MyMonitor::MyMonitor(std::function<void(const boost::any&)> onCrash)
    : onCrash_(std::move(onCrash)) {
    Bind(kEVT_QUEUE_CRASHED, &MyMonitor::OnEvent, this);
}

MyMonitor::~MyMonitor() = default;

bool MyMonitor::OnInfo(Orvane::Queue::Manager*, const Orvane::Queue::Manager::InfoPtr& info) {
    // A null info or any other kind returns false and is not taken.
    if (!info || info->type != Orvane::Queue::Manager::Info::QueueCrashed) return false;
    QueueEvent(new Event(info->payload));
    return true;
}

void MyMonitor::OnEvent(Event& event) {
    if (onCrash_) onCrash_(event.GetPayload());
}
