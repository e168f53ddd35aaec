// The X part through xcb, with its ICCCM helpers and the X Resource extension.
#include <unistd.h>  // gethostname
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <cstdlib>  // free
#include <fstream>
#include <iterator>

#include "desktop/x_windows.hpp"

namespace desktop {

namespace {

// How far below a child of the root an application's window may sit inside a window
// manager's frames (openbox puts it two levels down).
constexpr int kFrameDepth = 3;

// Owns a reply that xcb allocated with malloc.
template <typename Reply>
struct ReplyPtr {
    // Null when the request failed, so callers test the pointer before reading through it; free
    // accepts null, so a failed request needs no extra cleanup.
    Reply* reply;
    explicit ReplyPtr(Reply* r) : reply(r) {}
    // Two copies would free the same reply twice.
    ReplyPtr(const ReplyPtr&) = delete;
    ReplyPtr& operator=(const ReplyPtr&) = delete;
    ~ReplyPtr() { std::free(reply); }
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

// A file that cannot be opened gives an empty string, just as an empty file does. Binary mode
// matters because an authority file holds raw bytes, not lines of text.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Hostname() {
    char name[256] = {};
    // The buffer starts zeroed and its last byte is withheld from the call, so the result is
    // terminated even when a long name is cut short.
    gethostname(name, sizeof name - 1);
    return name;
}

}  // namespace

// State of one open connection: the handle, the root of the chosen screen, and atoms that the
// XDisplay constructor looks up once. `c` must be set before any method runs. The query methods
// wait for the server's reply, and a window may vanish between two of them, so each treats a
// failed reply as "not there" instead of as an error.
struct XDisplay::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_window_t own = 0;  // an input-only window of ours, never mapped: the clock's source
    xcb_atom_t wmState = 0;
    xcb_atom_t wmProtocols = 0;
    xcb_atom_t wmDeleteWindow = 0;
    xcb_atom_t netWmPid = 0;
    xcb_atom_t netWmWindowType = 0;
    xcb_atom_t netWmWindowTypeDialog = 0;
    bool hasResourceExtension = false;

    // Disconnecting also makes the server destroy `own`, so nothing else has to.
    ~Connection() { xcb_disconnect(c); }

    xcb_atom_t atom(const char* name) {
        // The 0 asks the server to create the atom when it does not exist yet, so XCB_ATOM_NONE
        // comes back only when the request itself fails.
        ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::string(name).size()), name),
            nullptr));
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    bool hasProperty(xcb_window_t window, xcb_atom_t property) {
        // Asks for zero bytes of the value, since the reply's type alone tells whether the
        // property exists: an absent one has type None.
        ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, property, XCB_ATOM_ANY, 0, 0), nullptr));
        return reply && reply->type != XCB_ATOM_NONE;
    }

    // The application's window among `window` and what lies below it: the first that carries
    // WM_STATE, which a window manager sets on the windows it manages; `window` itself when
    // none does (no window manager).
    xcb_window_t clientWindow(xcb_window_t window) {
        // Searches level by level, so the match nearest to the top wins. Depth 0 is `window`
        // itself and depth 3 the last level examined; a client two levels inside its frame is
        // found in the third round.
        std::vector<xcb_window_t> level{window};
        for (int depth = 0; depth <= kFrameDepth && !level.empty(); ++depth) {
            std::vector<xcb_window_t> below;
            for (const xcb_window_t candidate : level) {
                if (hasProperty(candidate, wmState)) {
                    return candidate;
                }
                ReplyPtr<xcb_query_tree_reply_t> tree(
                    xcb_query_tree_reply(c, xcb_query_tree(c, candidate), nullptr));
                // A candidate destroyed during the walk has no tree and simply adds no children.
                if (tree) {
                    const xcb_window_t* children = xcb_query_tree_children(tree.reply);
                    below.insert(below.end(), children,
                                 children + xcb_query_tree_children_length(tree.reply));
                }
            }
            level.swap(below);
        }
        return window;
    }

    // Prefers what the client says about itself in _NET_WM_PID and asks the server only when that
    // is missing or malformed. A result of 0 means that the process is unknown.
    pid_t pidOf(xcb_window_t window) {
        ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, netWmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        // The property must be exactly one 32-bit number; the length is in bytes, hence 4. An
        // absent property has format 0 and fails here.
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply.reply) == 4) {
            return static_cast<pid_t>(*static_cast<uint32_t*>(xcb_get_property_value(reply.reply)));
        }
        return hasResourceExtension ? pidFromServer(window) : 0;
    }

    // The process of the client that created `window`, as the server knows it: for clients
    // that do not set _NET_WM_PID. Only local clients have one.
    pid_t pidFromServer(xcb_window_t window) {
        // Any resource ID stands for the client that created it, so the window's own ID is enough
        // to name the client.
        xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        ReplyPtr<xcb_res_query_client_ids_reply_t> reply(
            xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
        if (!reply) {
            return 0;
        }
        for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.reply); ids.rem;
             xcb_res_client_id_value_next(&ids)) {
            // Takes a value only if it is marked as a PID and holds exactly one 32-bit word; this
            // length counts words, unlike the byte length in pidOf.
            if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
                xcb_res_client_id_value_value_length(ids.data) == 1) {
                return static_cast<pid_t>(*xcb_res_client_id_value_value(ids.data));
            }
        }
        return 0;
    }

    // True when the window lists WM_DELETE_WINDOW in WM_PROTOCOLS. A window without that property,
    // or one already gone, gives false.
    bool takesCloseRequest(xcb_window_t window) {
        xcb_icccm_get_wm_protocols_reply_t protocols;
        if (!xcb_icccm_get_wm_protocols_reply(c, xcb_icccm_get_wm_protocols(c, window, wmProtocols),
                                              &protocols, nullptr)) {
            return false;
        }
        bool found = false;
        for (uint32_t i = 0; i < protocols.atoms_len; ++i) {
            found = found || protocols.atoms[i] == wmDeleteWindow;
        }
        // The atoms lie inside the reply that this call frees, so the loop has to finish first.
        xcb_icccm_get_wm_protocols_reply_wipe(&protocols);
        return found;
    }

    // Either of two signs is enough: the window is transient for another one, or its declared
    // types include the dialog type.
    bool isDialog(xcb_window_t window) {
        xcb_window_t owner = XCB_WINDOW_NONE;
        if (xcb_icccm_get_wm_transient_for_reply(c, xcb_icccm_get_wm_transient_for(c, window),
                                                 &owner, nullptr) &&
            owner != XCB_WINDOW_NONE) {
            return true;
        }
        ReplyPtr<xcb_get_property_reply_t> types(xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, netWmWindowType, XCB_ATOM_ATOM, 0, 32), nullptr));
        // A window that declares no type has format 0 and is no dialog.
        if (!types || types->format != 32) {
            return false;
        }
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(types.reply));
        // From bytes to atoms: a value of 8 bytes holds 2. The dialog type counts at any position,
        // as a window may list several types.
        const int count = xcb_get_property_value_length(types.reply) / 4;
        for (int i = 0; i < count; ++i) {
            if (atoms[i] == netWmWindowTypeDialog) {
                return true;
            }
        }
        return false;
    }

    // The server's current time: the time of the PropertyNotify that a zero-length append to
    // a property of our own window brings back.
    xcb_timestamp_t serverTime() {
        // Appending nothing leaves the property as it was but still raises PropertyNotify. This
        // relies on `own` having been created with the property-change event mask; without it the
        // loop below would wait for an event that never comes.
        xcb_change_property(c, XCB_PROP_MODE_APPEND, own, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                            nullptr);
        // Waiting for an event does not send buffered requests, so the append has to be pushed out
        // first.
        xcb_flush(c);
        while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
            // The mask drops the top bit, which marks events sent by another client. Events other
            // than the awaited one are freed and dropped; nothing else here reads the queue.
            const bool ours = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                              reinterpret_cast<xcb_property_notify_event_t*>(event)->window == own;
            // The time is copied out before the event that holds it is freed.
            const xcb_timestamp_t time =
                ours ? reinterpret_cast<xcb_property_notify_event_t*>(event)->time : 0;
            std::free(event);
            if (ours) {
                return time;
            }
        }
        return XCB_CURRENT_TIME;  // the connection broke
    }
};

bool XWindowsBuilt() {
    return true;
}

// Does not report failure by throwing: a display that cannot be opened sets `error_` and leaves
// `connection_` null, which windows() and askToClose() check before anything else.
XDisplay::XDisplay(const std::string& display, const std::string& authorityFile) {
    const std::string cookie =
        authorityFile.empty()
            ? std::string()
            : FindCookie(ReadFile(authorityFile), DisplayNumber(display), Hostname());
    // Writable because xcb's auth structure takes plain char pointers; `secret` is a separate copy
    // for the same reason. The length passed leaves out the terminator, so it is 18.
    static char scheme[] = "MIT-MAGIC-COOKIE-1";
    std::string secret = cookie;
    xcb_auth_info_t auth{static_cast<int>(sizeof scheme - 1), scheme,
                         static_cast<int>(secret.size()), secret.data()};
    int screenNumber = 0;
    // Without a cookie of ours, null leaves xcb to look for authorization by its own default
    // means.
    xcb_connection_t* c = xcb_connect_to_display_with_auth_info(
        display.c_str(), cookie.empty() ? nullptr : &auth, &screenNumber);
    // xcb hands back a connection object even when connecting fails, and it must still be
    // released.
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        // The hint about the cookie appears only when an authority file was given and yielded
        // none.
        error_ = "cannot open display " + display +
                 (cookie.empty() && !authorityFile.empty()
                      ? " (no cookie for it in " + authorityFile + ")"
                      : "");
        return;
    }
    // From here the Connection owns `c` and closes it on every way out.
    auto connection = std::make_unique<Connection>();
    connection->c = c;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    // The screen number comes from the display string: ":0.1" gives 1, so the iterator advances
    // once. The check of `rem` stops it from running past the last screen.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    connection->root = screens.data->root;
    connection->wmState = connection->atom("WM_STATE");
    connection->wmProtocols = connection->atom("WM_PROTOCOLS");
    connection->wmDeleteWindow = connection->atom("WM_DELETE_WINDOW");
    connection->netWmPid = connection->atom("_NET_WM_PID");
    connection->netWmWindowType = connection->atom("_NET_WM_WINDOW_TYPE");
    connection->netWmWindowTypeDialog = connection->atom("_NET_WM_WINDOW_TYPE_DIALOG");
    ReplyPtr<xcb_res_query_version_reply_t> resource(
        xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
    // Client ID queries need version 1.2 or later: 1.2 and 2.0 pass, 1.1 does not, and no reply
    // counts as no extension.
    connection->hasResourceExtension =
        resource && (resource->server_major > 1 ||
                     (resource->server_major == 1 && resource->server_minor >= 2));
    connection->own = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, 0, connection->own, connection->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    // Stored last, so a non-null `connection_` means that the atoms, root and clock window are all
    // set up.
    connection_ = std::move(connection);
}

XDisplay::~XDisplay() = default;

// Looks at each child of the root, which may be a window manager's frame, and describes the
// application's window found inside it. Without a connection or a window tree the list is empty.
std::vector<XWindow> XDisplay::windows() {
    std::vector<XWindow> windows;
    if (!connection_) {
        return windows;
    }
    Connection& x = *connection_;
    ReplyPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(x.c, xcb_query_tree(x.c, x.root), nullptr));
    if (!tree) {
        return windows;
    }
    // These point into `tree`, which must therefore outlive the loop.
    const xcb_window_t* children = xcb_query_tree_children(tree.reply);
    for (int i = 0; i < xcb_query_tree_children_length(tree.reply); ++i) {
        ReplyPtr<xcb_get_window_attributes_reply_t> frame(xcb_get_window_attributes_reply(
            x.c, xcb_get_window_attributes(x.c, children[i]), nullptr));
        // Menus and tooltips place themselves; no window manager takes them, nor do we.
        if (!frame || frame->override_redirect || children[i] == x.own) {
            continue;
        }
        XWindow window;
        window.id = x.clientWindow(children[i]);
        // Read again for the client, because `window.id` may differ from the frame whose
        // attributes were checked above.
        ReplyPtr<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            x.c, xcb_get_window_attributes(x.c, window.id), nullptr));
        if (!attributes) {
            continue;  // gone meanwhile
        }
        window.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        window.pid = x.pidOf(window.id);
        window.takesCloseRequest = x.takesCloseRequest(window.id);
        window.dialog = x.isDialog(window.id);
        windows.push_back(window);
    }
    return windows;
}

// True means that the server accepted the message for delivery, not that the window closed; the
// application may still ask its user or ignore it. A window that no longer exists makes the server
// report an error, which gives false.
bool XDisplay::askToClose(uint32_t window) {
    if (!connection_) {
        return false;
    }
    Connection& x = *connection_;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = x.wmProtocols;
    message.data.data32[0] = x.wmDeleteWindow;
    // The message carries a real server timestamp; serverTime() falls back to XCB_CURRENT_TIME
    // only if the connection breaks.
    message.data.data32[1] = x.serverTime();
    // With no event mask the message goes to the window's own client, and only to it.
    const xcb_void_cookie_t sent = xcb_send_event_checked(x.c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                          reinterpret_cast<const char*>(&message));
    // Waits for the server's verdict on this one request, which also flushes it out.
    xcb_generic_error_t* error = xcb_request_check(x.c, sent);
    std::free(error);
    return error == nullptr;
}

}  // namespace desktop
