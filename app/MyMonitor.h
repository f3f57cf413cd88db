// The application's queue monitor: hears the queue's crashed notification on the message
// delivery thread and carries its payload, the crash record, to the GUI thread.
#pragma once

#include <wx/event.h>

#include <boost/any.hpp>

#include <functional>

#include "jobs/Manager.h"

class MyMonitor : public wxEvtHandler, public Orvane::Queue::Manager::Monitor {
public:
    // The event that carries a crashed notification's payload to the GUI thread.
    class Event : public wxEvent {
    public:
        explicit Event(const boost::any& payload = boost::any());
        wxEvent* Clone() const override { return new Event(*this); }
        const boost::any& GetPayload() const { return payload_; }

    private:
        boost::any payload_;
    };

    // `onCrash` runs on the GUI thread with the crash record.
    explicit MyMonitor(std::function<void(const boost::any&)> onCrash);
    ~MyMonitor() override;

    // Delivery thread: only QueueCrashed is taken; it is posted, no window is touched.
    bool OnInfo(Orvane::Queue::Manager* manager,
                const Orvane::Queue::Manager::InfoPtr& info) override;

private:
    void OnEvent(Event& event);

    std::function<void(const boost::any&)> onCrash_;
};

wxDECLARE_EVENT(kEVT_QUEUE_CRASHED, MyMonitor::Event);
