/*
** send_request IDENTIFIER TARGET PATH [PARAMS [PAYLOAD]]: a client that sends one request over
** the bridge and prints the reply.
**
** It connects to the application registered under IDENTIFIER as the client "send_request",
** sends TARGET, PATH, PARAMS ({} unless given) and PAYLOAD (null unless given), and prints the
** reply's status and text on one line. Exit status: 0 when a reply came, 1 when none did (the
** reason on standard error), 2 for a wrong command line.
*/
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <vantle/vantle.h>

/* Called inside VtlBridgeCross when the reply has arrived; reply is valid until it returns. */
static void OnReply(int status, const char* reply, void* context) {
    (void)context;
    printf("%d %s\n", status, reply);
}

/* Called inside VtlBridgeCross when the application dropped the connection. */
static void OnDisconnect(void* context) {
    *(int*)context = 1;
}

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) {
        fputs("usage: send_request IDENTIFIER TARGET PATH [PARAMS [PAYLOAD]]\n", stderr);
        return 2;
    }
    const char* params = argc > 4 ? argv[4] : "{}";
    const char* payload = argc > 5 ? argv[5] : "null";

    VtlConnection* connection = VtlConnectApplication(argv[1], "send_request");
    if (connection == NULL) {
        fprintf(stderr, "send_request: cannot reach %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    int dropped = 0;
    VtlSetApplicationDidDisconnectCallback(connection, OnDisconnect, &dropped);
    const int answered =
        VtlBridgeCross(connection, argv[2], argv[3], params, payload, OnReply, NULL);
    VtlDisconnectApplication(connection);
    if (!answered) {
        fprintf(stderr, "send_request: no reply: %s\n",
                dropped ? "the application closed the connection"
                        : "it did not answer well within the deadline");
        return 1;
    }
    return 0;
}
