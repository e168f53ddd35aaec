/*
** vantle.h: the application bridge.
**
** An application that can be talked to over the bridge registers a bridge
** identifier and serves exchanges; a client connects to it by that identifier
** and crosses the bridge with requests. One exchange is one request (a target,
** a path, a parameter text and a payload text) and at most one reply (a status
** and a reply text). The texts are JSON by convention; the library never reads
** them and delivers whatever bytes it was given.
**
** The client side is VtlConnectApplication, VtlSetApplicationDidDisconnectCallback,
** VtlBridgeCross and VtlDisconnectApplication. The server side, for
** applications, is VtlRegisterApplication, VtlServeApplication (a blocking loop)
** or VtlGetServiceFd with VtlDispatchService (for the application's own event
** loop), VtlRespond, VtlStopServing and VtlUnregisterApplication. The guide for
** application developers, with the wire format byte by byte, is docs/vantle.md.
**
** TRANSPORT
**
** An application listens on a Unix domain stream socket named by its identifier
** in its user's runtime directory: $XDG_RUNTIME_DIR/vantle/<identifier>, or
** /tmp/vantle-<uid>/<identifier> when XDG_RUNTIME_DIR is unset, empty or
** relative (the XDG base directory rules require an absolute path). A runtime
** directory reached through symbolic links is used where they lead. The socket
** directory has mode 0700 and belongs to the user. Applications and clients
** read XDG_RUNTIME_DIR the same way, and an application registers only where
** its clients will trust it.
**
** An identifier is 1 to 100 bytes of A-Z a-z 0-9 '.' '_' '-' and does not start
** with a dot. No other text names an application: such an identifier connects to
** nothing and registers nothing, so no identifier reaches outside the directory.
**
** Peers are checked on both ends. An application accepts clients of its own
** user and of root, and no others. A client talks only to a socket whose
** directory is no symbolic link, belongs to the socket's owner and is writable by
** no one else (under XDG_RUNTIME_DIR, the runtime directory too; /tmp/vantle-<uid>
** must belong to <uid>), and that is served by a process of that same owner. A
** client that is not root requires that owner to be itself.
**
** VtlConnectApplication looks in the caller's own socket directory only. A
** client running as root that is to reach the application of another user,
** whose environment it does not share (sudo leaves XDG_RUNTIME_DIR unset), names
** that user to VtlConnectUserApplication, which looks in that user's directories
** alone, /run/user/<uid>/vantle/ and then /tmp/vantle-<uid>/, under the same
** checks. No call of the library looks anywhere else.
**
** The first frames exchanged are a greeting that carries the protocol version;
** every request carries an id that its reply echoes.
**
** DEADLINES
**
** No call waits without bound. Connecting (including the greeting exchanged
** with the application) takes at most 5 seconds; one exchange, from sending the
** request to reading the whole reply, takes at most 5 seconds. (5 seconds is the
** shipped deadline, a build-time setting: VANTLE_DEADLINE_MS.) A frame holds at
** most 16 MiB, so a peer can never make the other side read or allocate more.
** Writes never raise SIGPIPE, and calls interrupted by a signal are resumed.
**
** THREADS
**
** The library starts no threads and keeps no global state. Every callback runs
** on the thread that made the library call it happens inside. A handle of
** either side may be used by one thread at a time; different handles are
** independent. VtlStopServing is the one exception: any thread, and a signal
** handler, may call it at any time.
**
** STRINGS
**
** Every string passed to the library is NUL-terminated and needs to stay valid
** only for the duration of the call; the library copies what it keeps. Every
** string the library passes to a callback is NUL-terminated, never NULL, and
** valid only until the callback returns: copy it to keep it.
*/
#ifndef VANTLE_VANTLE_H
#define VANTLE_VANTLE_H

#if defined(__GNUC__)
#define VTL_API __attribute__((visibility("default")))
#else
#define VTL_API
#endif

#include <sys/types.h> /* uid_t */

#ifdef __cplusplus
extern "C" {
#endif

/* ===================================================================== */
/*                              Client side                              */
/* ===================================================================== */

/*
** An open connection to one application. Opaque: made by
** VtlConnectApplication and released by VtlDisconnectApplication, and by
** nothing else. The handle stays valid until VtlDisconnectApplication,
** also after the application has dropped the connection.
*/
typedef struct VtlConnection VtlConnection;

/*
** Connects to the application registered under identifier, announcing the
** caller as clientName.
**
** Returns a new handle, owned by the caller, who releases it with
** VtlDisconnectApplication. It looks in the caller's own socket directory only
** (see TRANSPORT), for root too. Returns NULL, having left nothing behind, with
** errno set, when no connection could be opened:
**   EINVAL           identifier or clientName is NULL, or identifier is not a
**                    valid identifier;
**   ENOENT           no application is registered under identifier;
**   EACCES           the socket, its directory or the process serving it is not
**                    to be trusted (see TRANSPORT);
**   ECONNREFUSED     the socket is left over from an application that has gone;
**   EPROTONOSUPPORT  the application speaks another version of the protocol;
**   EPROTO           the application closed the connection or broke the frame
**                    format during the greeting (it refused this client, or it
**                    speaks a version too old to say which);
**   ETIMEDOUT        it did not greet the client within the deadline;
**   other            as set by the failing system call.
**
** Blocks for at most 5 seconds. Makes no callback.
*/
VTL_API VtlConnection* VtlConnectApplication(const char* identifier, const char* clientName);

/*
** Connects to the application that user uid registered under identifier,
** announcing the caller as clientName. For the caller's own user this is
** VtlConnectApplication. For another user, which only root may reach, it looks
** in that user's runtime directory, /run/user/<uid>/vantle/, and then in
** /tmp/vantle-<uid>/, and connects to the first application it finds there
** that passes the checks of TRANSPORT; it connects to nothing anywhere else,
** and to one application at most.
**
** This is how a client running as root reaches the application of the user
** who runs it: stopwell, run with sudo, asks the application of each user who
** owns a process of the name, and no one else's.
**
** Returns a new handle, as VtlConnectApplication does, or NULL with errno set:
** EACCES when the caller is not root and uid is not its own; ENOENT when
** neither directory has a socket of that name; for a socket found, the errors
** of VtlConnectApplication (of the last one tried). Blocks for at most 5
** seconds per socket found. Makes no callback.
*/
VTL_API VtlConnection* VtlConnectUserApplication(const char* identifier, const char* clientName,
                                                 uid_t uid);

/*
** Registers callback, to be called with context when the application has
** dropped the connection. A later call replaces an earlier registration;
** a NULL callback removes it.
**
** The callback comes at most once per connection, and only from inside
** VtlBridgeCross on this handle: when that call finds that the application
** closed its end (it exited, or closed the connection before or during the
** exchange). VtlBridgeCross then returns 0 right after the callback, having
** called no response callback. A connection that the library itself gave up
** (a deadline passed, or the application broke the frame format) was not
** dropped by the application and makes no callback.
**
** The callback runs once the exchange is over and the handle is no longer
** touched, so it may call any function of this library, VtlDisconnectApplication
** on this very handle included.
**
** With a NULL connection this does nothing: nothing is registered and no
** callback ever comes. After VtlDisconnectApplication has returned, no callback
** comes for that handle.
*/
VTL_API void VtlSetApplicationDidDisconnectCallback(VtlConnection* connection,
                                                    void (*callback)(void* context), void* context);

/*
** Sends one request to the application over connection and waits for its reply.
**
** target, path, params and payload are the request; params and payload are
** meant to be JSON texts but are sent as given. Blocks until the exchange is
** over: the reply has arrived, the application dropped the connection, or
** 5 seconds have passed.
**
** When a reply arrives, response is called exactly once, before this function
** returns, with the application's status, its reply text (never NULL; empty
** when the application sent none) and context; the function then returns
** nonzero. A NULL response discards the reply and still returns nonzero.
**
** Returns 0, and calls no response callback, when no reply was delivered:
**   - connection is NULL, or target, path, params or payload is NULL;
**   - the request is larger than a frame can hold (the connection stays usable);
**   - the application dropped the connection (the disconnect callback runs);
**   - no whole reply came within 5 seconds, or the application sent something
**     that is not a well-formed reply. The library then gives the connection up:
**     every later exchange on it returns 0 at once.
** A reply that carries the id of another request (a late or second answer to an
** earlier one) is never taken for this request's reply; it is passed over.
**
** The callbacks run after the exchange is over and the handle is no longer
** touched, so they may call any function of this library.
*/
VTL_API int VtlBridgeCross(VtlConnection* connection, const char* target, const char* path,
                           const char* params, const char* payload,
                           void (*response)(int status, const char* reply, void* context),
                           void* context);

/*
** Closes the connection and releases the handle; the handle is invalid
** afterwards. Makes no callback, also when the application has already gone,
** and no callback comes for this handle after it returns. A NULL connection is
** a harmless no-op. Does not block.
*/
VTL_API void VtlDisconnectApplication(VtlConnection* connection);

/* ===================================================================== */
/*                              Server side                              */
/* ===================================================================== */

/*
** One registered application: its listening socket and the clients connected
** to it. Opaque: made by VtlRegisterApplication and released by
** VtlUnregisterApplication.
*/
typedef struct VtlService VtlService;

/*
** One exchange in progress, handed to the request handler. Opaque, owned by
** the library, valid only until the handler returns.
*/
typedef struct VtlExchange VtlExchange;

/*
** The request of one exchange, as the client sent it. All members are
** NUL-terminated and never NULL; they and the struct are owned by the library
** and valid only until the handler returns.
*/
typedef struct VtlRequest {
    const char* clientName; /* the name the client announced when it connected */
    const char* target;
    const char* path;
    const char* params;  /* parameter text, as received */
    const char* payload; /* payload text, as received */
} VtlRequest;

/*
** Called by VtlServeApplication or VtlDispatchService once for each request, on
** the thread that runs that call. The handler answers by calling VtlRespond on exchange
** before it returns. A handler that does not answer leaves the client waiting
** until its deadline; the connection stays open.
**
** While the handler runs, no other client is served: keep it short.
*/
typedef void (*VtlRequestHandler)(VtlExchange* exchange, const VtlRequest* request, void* context);

/*
** Registers this process as the application named identifier: creates the
** socket directory (mode 0700) when it is missing, checks that it belongs to
** the effective user and is not a symbolic link, narrowing its mode to 0700 if
** it is wider, and listens on the socket. Under XDG_RUNTIME_DIR the runtime
** directory (where its links lead) must belong to the effective user and be
** writable by no one else, as clients require (see TRANSPORT); it is not
** changed. A socket left behind by an
** application that is no longer running is replaced; a live one is not.
**
** Returns a new service, owned by the caller, who releases it with
** VtlUnregisterApplication. Clients can connect as soon as it returns; their
** requests are handled once VtlServeApplication or VtlDispatchService runs. Returns NULL, having left
** nothing behind, with errno set:
**   EINVAL      identifier is NULL or not a valid identifier;
**   EPERM       the runtime or socket directory is one that clients would not
**               trust: it belongs to another user, others may write to it (the
**               runtime directory), or it is a symbolic link or no directory;
**   EADDRINUSE  an application is already serving this identifier;
**   EEXIST      something other than a socket has the identifier's name;
**   other       as set by the failing system call.
*/
VTL_API VtlService* VtlRegisterApplication(const char* identifier);

/*
** Serves clients until VtlStopServing is called: accepts connections, checks
** each client's user, and calls handler with context for each request. Returns
** 1 when it stopped because of VtlStopServing, and 0 when handler or service is
** NULL or the service failed (errno tells why).
**
** A client that sends something malformed, greets with another protocol
** version (it receives this side's version first), does not greet within
** 5 seconds of connecting, leaves a request half-sent for more than 5 seconds, or
** sends nothing at all for 30 seconds (six deadlines), is disconnected. Sending
** one reply never blocks: what the client's socket does not take at once is sent
** as the client reads, and its next requests wait until it has; a client that
** has not taken a reply within 5 seconds is disconnected.
**
** Clients share the service fairly. Every client waiting to connect is let in;
** the service keeps as many at once as half the soft descriptor limit
** (RLIMIT_NOFILE, at least 16), and when it holds that many, the client heard
** from least recently makes room for the new one. Clients take turns: each
** turn handles at most one request of each client that has one, in the order
** they connected. So no crowd of idle, reconnecting or busy clients can keep
** another client's request out for long.
**
** May be called again after it returned; connected clients stay connected
** in between.
*/
VTL_API int VtlServeApplication(VtlService* service, VtlRequestHandler handler, void* context);

/*
** The descriptor to watch in an application's own event loop (poll, select,
** epoll, GLib, Qt...): it becomes readable when the service has work ready (a
** client to accept, bytes from a client, a client deadline that has passed, a
** wake-up from VtlStopServing), and then VtlDispatchService does that work.
** Watch it for reading only.
**
** The descriptor belongs to the service: do not read from it or close it; it
** stays the same until VtlUnregisterApplication, which closes it. Returns -1,
** with errno EINVAL, for a NULL service.
*/
VTL_API int VtlGetServiceFd(VtlService* service);

/*
** Does the work that is ready on service without blocking: accepts clients,
** reads what they sent, drops those out of time, and calls handler with context
** for each whole request, one per client and turn, before it returns (the
** handler's rules are those of VtlServeApplication). Call it whenever
** VtlGetServiceFd's descriptor is readable; a call with nothing ready does
** nothing, and requests left for later turns keep the descriptor readable.
**
** Returns 1, and 0 with errno set when handler or service is NULL (EINVAL) or the
** service failed. VtlStopServing does not concern it. Must not be called while
** VtlServeApplication runs on the same service.
*/
VTL_API int VtlDispatchService(VtlService* service, VtlRequestHandler handler, void* context);

/*
** Answers the exchange with status and reply (a NULL reply sends an empty
** text). Only the first answer to an exchange is sent. Does not block: what
** the client's socket does not take at once is sent as the client reads it,
** within 5 seconds, or the client is disconnected. Returns 1 when the reply was
** sent or is waiting for the client, and 0 when exchange is NULL, the exchange
** was already answered, the reply is larger than a frame can hold, or the
** client has gone. Call it only from inside the handler that received
** exchange.
*/
VTL_API int VtlRespond(VtlExchange* exchange, int status, const char* reply);

/*
** Asks VtlServeApplication to return. Safe from any thread, from a signal
** handler and from inside the request handler. Every answer given with
** VtlRespond has been sent before VtlServeApplication returns (a client that
** does not read it is disconnected, all within one deadline of 5 seconds). A request
** made while VtlServeApplication is not running makes its next run return at
** once. A NULL service is a harmless no-op.
*/
VTL_API void VtlStopServing(VtlService* service);

/*
** Stops listening, disconnects every client (a reply still waiting for a client
** that has not read it is dropped), removes the socket (unless another
** application has put its own there since) and releases the service; the handle
** is invalid afterwards. Must not be called while VtlServeApplication runs on
** this service. A NULL service is a harmless no-op.
*/
VTL_API void VtlUnregisterApplication(VtlService* service);

#ifdef __cplusplus
}
#endif

#endif /* VANTLE_VANTLE_H */
