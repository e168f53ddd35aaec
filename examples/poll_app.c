/*
** poll_app IDENTIFIER: a C application that can be closed over the bridge while
** it runs its own poll() loop, as a GUI application runs its main loop.
**
** It registers IDENTIFIER, prints "ready" once clients can connect, and watches
** two descriptors: its standard input (a line is echoed back, as the
** application's own work) and the bridge service's descriptor. When the close
** request comes (a path ending in "/Application" with the parameters
** {"method":"DELETE"}), it answers, unregisters and exits with status 0. Any
** other request is answered with 404.
*/
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <vantle/vantle.h>

static int quit = 0;

static int EndsWith(const char* text, const char* suffix) {
    size_t length = strlen(text);
    size_t tail = strlen(suffix);
    return length >= tail && strcmp(text + length - tail, suffix) == 0;
}

/* Runs inside VtlDispatchService, on this application's only thread. */
static void OnRequest(VtlExchange* exchange, const VtlRequest* request, void* context) {
    (void)context;
    if (EndsWith(request->path, "/Application") &&
        strcmp(request->params, "{\"method\":\"DELETE\"}") == 0) {
        VtlRespond(exchange, 200, "{}");
        quit = 1;
        return;
    }
    VtlRespond(exchange, 404, "{\"error\":\"unknown request\"}");
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: poll_app IDENTIFIER\n", stderr);
        return 2;
    }
    VtlService* service = VtlRegisterApplication(argv[1]);
    if (service == NULL) {
        fprintf(stderr, "poll_app: cannot register %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    puts("ready");
    fflush(stdout);

    struct pollfd watched[2];
    watched[0].fd = VtlGetServiceFd(service);
    watched[0].events = POLLIN;
    watched[1].fd = STDIN_FILENO;
    watched[1].events = POLLIN;
    int status = 0;
    while (!quit) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            status = 1;
            break;
        }
        if ((watched[0].revents & POLLIN) && !VtlDispatchService(service, OnRequest, NULL)) {
            fprintf(stderr, "poll_app: the service failed: %s\n", strerror(errno));
            status = 1;
            break;
        }
        if (watched[1].revents) {
            char line[256];
            ssize_t got = read(STDIN_FILENO, line, sizeof line);
            if (got > 0) {
                fwrite(line, 1, (size_t)got, stdout);
                fflush(stdout);
            } else {
                watched[1].fd = -1; /* end of input: only the bridge is left to watch */
            }
        }
    }
    VtlUnregisterApplication(service);
    return status;
}
