// The host's message service (slot 6 of the HostServiceTable): listeners register a block that names
// them and the messages they want, and the host delivers the messages of its 3D view to them.
#pragma once

#include "platform/Guid.h"

#include <cstdint>
#include <vector>

namespace KVTessa::APP::System {

class IMessage {
public:
    // One message of the 3D view. The payload depends on the id (see the ids below).
    struct Message {
        std::uint32_t id = 0;
        void* payload = nullptr;
    };

    // Ids of the messages the host sends, with their payloads.
    enum MessageId : std::uint32_t {
        MouseMoved = 0x6000000b,       // none
        MouseClicked = 0x60000029,     // none
        KeyPressed = 0x6000000f,       // std::int32_t key scan code (1 ESC, 28 Enter, 156 pad Enter)
        BoxQuery = 0x6000002d,         // std::uint8_t flag the listener may set to 1
        EditingUiClosing = 0x60000006, // none
        CommandText = 0xb0000014,      // const char* NUL-terminated UTF-8 command text
    };

    class IListenerEvent;

    // What a listener hands to AddListener and RemoveListener: its identity, the message ids and
    // filter word it registers with, and the listener that receives the messages.
    struct ListenerRegistration {
        Platform::GUID identity;
        std::vector<std::uint32_t> messageIds;
        std::uint32_t filter = 0;
        IListenerEvent* owner = nullptr;
    };

    // Listener base. The registration block is its base part; the constructor gives it a fresh
    // identity and names the listener itself as the owner.
    class IListenerEvent {
    public:
        IListenerEvent() {
            registration.identity = Platform::CreateGuid();
            registration.owner = this;
        }
        IListenerEvent(const IListenerEvent&) = delete;
        IListenerEvent& operator=(const IListenerEvent&) = delete;
        virtual ~IListenerEvent() = default;
        // Handles one message; the answer tells the host whether the listener took it.
        virtual bool OnMessage(const Message& message) = 0;
        // The host's second notification; the argument is the host's.
        virtual bool OnHostNotify(void* argument) {
            (void)argument;
            return true;
        }

        ListenerRegistration* Registration() { return &registration; }

    protected:
        ListenerRegistration registration;
    };

    virtual ~IMessage() = default;
    virtual bool AddListener(ListenerRegistration* registration) = 0;
    virtual bool RemoveListener(ListenerRegistration* registration) = 0;
};

} // namespace KVTessa::APP::System
