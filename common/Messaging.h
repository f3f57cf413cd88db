// The process-wide publish-and-subscribe bus between threads. A Sender hands
// an integer type and a payload of any type to every connected Receiver whose
// mask shares a bit with the type: at once on the sending thread, or queued for
// the single delivery thread, which delivers all queued messages in posting order.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include <boost/any.hpp>

namespace Orvane {
namespace Messaging {

class Sender;

class Receiver {
public:
    class ReceiverImpl;

    Receiver();
    // Copies share the implementation (and so the handler lock).
    Receiver(const Receiver&) = default;
    Receiver& operator=(const Receiver&) = default;
    virtual ~Receiver();

    // The handler: test the payload's exact type; answer false for a message
    // not taken. Never entered twice at once for one receiver. Queued messages
    // arrive on the delivery thread: a handler there only hands the payload on.
    virtual bool Receive(Sender* sender, const boost::any* payload) = 0;

    ReceiverImpl& GetReceiverImpl() const { return *receiverImpl_; }

private:
    std::shared_ptr<ReceiverImpl> receiverImpl_;
};

class Sender : public std::enable_shared_from_this<Sender> {
public:
    class SenderImpl;

    Sender();
    Sender(const Sender&) = default;
    Sender& operator=(const Sender&) = default;
    virtual ~Sender();

    // False when the receiver is already connected (its first mask stays).
    bool Connect(const std::shared_ptr<Receiver>& receiver, std::int32_t mask);
    // Only the low eight bits of the mask count.
    template <class R>
    bool ConnectReceiver(const std::shared_ptr<R>& receiver, int mask) {
        return Connect(std::static_pointer_cast<Receiver>(receiver), mask & 0xFF);
    }
    // False when no live connected receiver is this one.
    bool Disconnect(const Receiver* receiver);
    template <class R>
    bool DisconnectReceiver(const std::shared_ptr<R>& receiver) {
        return Disconnect(receiver.get());
    }

    // False (nothing sent) when nobody ever connected. Synchronous: the AND of
    // the answers of the receivers reached (true when none). Queued: true once
    // the delivery thread exists. A sender owned by a shared pointer is kept
    // alive by its pending messages; any other sender must outlive them.
    bool Send(const boost::any& payload, std::int32_t type, bool synchronous);

private:
    std::shared_ptr<SenderImpl> senderImpl_;
};

// Waits until every message queued so far has been delivered (or the timeout
// passed); true when the queue went idle. Not for use on the delivery thread.
bool WaitForDelivery(std::chrono::milliseconds timeout);

}  // namespace Messaging
}  // namespace Orvane
