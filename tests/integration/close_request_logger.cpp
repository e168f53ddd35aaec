// An X client that shows what a close request looks like from the application's side: it maps
// a main window and, with --dialog, a dialog transient for it, both taking WM_DELETE_WINDOW, and
// writes one line per request received to LOG ("main 12345" or "dialog 12345": the window and
// the request's time). It ignores the first IGNORE requests to its main window and exits 0 at
// the next one. Run under a made-up name.
//
//   close_request_logger LOG IGNORE [--dialog]

#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : 0;
    std::free(reply);
    return atom;
}

xcb_window_t MapWindow(xcb_connection_t* c, xcb_screen_t* screen, const char* title,
                       xcb_atom_t protocols, xcb_atom_t deleteWindow, xcb_atom_t pidAtom) {
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t background = screen->white_pixel;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 20, 20, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      &background);
    xcb_icccm_set_wm_name(c, window, XCB_ATOM_STRING, 8, std::strlen(title), title);
    xcb_icccm_set_wm_protocols(c, window, protocols, 1, &deleteWindow);
    const uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, pidAtom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    return window;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LOG IGNORE [--dialog]\n", argv[0]);
        return 2;
    }
    FILE* log = std::fopen(argv[1], "w");
    int ignore = std::atoi(argv[2]);
    const bool withDialog = argc > 3 && std::string(argv[3]) == "--dialog";
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (log == nullptr || xcb_connection_has_error(c) != 0) {
        return 3;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = Atom(c, "WM_DELETE_WINDOW");
    const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");
    const xcb_window_t main = MapWindow(c, screen, "main", protocols, deleteWindow, pidAtom);
    xcb_map_window(c, main);
    xcb_window_t dialog = XCB_WINDOW_NONE;
    if (withDialog) {
        dialog = MapWindow(c, screen, "dialog", protocols, deleteWindow, pidAtom);
        xcb_icccm_set_wm_transient_for(c, dialog, main);
        xcb_map_window(c, dialog);
    }
    xcb_flush(c);
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        const bool request = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                             message->type == protocols && message->data.data32[0] == deleteWindow;
        if (request) {
            std::fprintf(log, "%s %u\n", message->window == dialog ? "dialog" : "main",
                         message->data.data32[1]);
            std::fflush(log);
        }
        const bool toMain = request && message->window == main;
        std::free(event);
        if (toMain && ignore-- == 0) {
            xcb_disconnect(c);
            return 0;
        }
    }
    return 4;  // the server went away
}
