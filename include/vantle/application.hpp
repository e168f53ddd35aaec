#ifndef VANTLE_APPLICATION_HPP
#define VANTLE_APPLICATION_HPP

// One connection to a running application over the bridge library, with request and reply texts
// written and read as JSON.

#include <cstdint>
#include <iterator>
#include <string>

#include "vantle/vantle.h"
#include "velum/velum.hpp"

namespace vantle {

// The result of one exchange.
struct BridgeResponse {
    bool received = false;  // a reply arrived
    int32_t status = 0;     // the reply's status; 500 when none came
    velum::Value body;      // the reply read as JSON; the error object when none came
};

// Bridge library callbacks. Each does nothing with a null context.
// Context: the BridgeResponse of the exchange in progress. Runs before VtlBridgeCross returns.
inline void OnBridgeResponse(int status, const char* reply, void* context);
// Context: the Application that registered it. Runs only while its connection is open.
inline void OnApplicationDidDisconnect(void* context);

// One connection, closed with the object. Not copied: the library keeps its address.
class Application {
public:
    Application() = default;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    virtual ~Application() { disconnect(); }

    // Hook for an application event; nothing in the tool sends one.
    virtual void onEvent(const std::string& /*name*/, const velum::Value& /*value*/) {}
    // Runs when the application drops the connection; the handle stays until disconnect().
    virtual void onDidDisconnect() {}

    // Closes any open connection, then connects to the application registered as `package`,
    // announcing this side as `clientName`. True when a connection is open; false with errno as
    // VtlConnectApplication set it.
    bool connect(const std::string& package, const std::string& clientName) {
        disconnect();
        handle = VtlConnectApplication(package.c_str(), clientName.c_str());
        VtlSetApplicationDidDisconnectCallback(handle, OnApplicationDidDisconnect, this);
        return handle != nullptr;
    }

    // As connect, to the application that user `uid` registered as `package` (for root: in that
    // user's own directories, see VtlConnectUserApplication). False with errno as that call set it.
    bool connectToUser(const std::string& package, const std::string& clientName, uid_t uid) {
        disconnect();
        handle = VtlConnectUserApplication(package.c_str(), clientName.c_str(), uid);
        VtlSetApplicationDidDisconnectCallback(handle, OnApplicationDidDisconnect, this);
        return handle != nullptr;
    }

    // Closes the connection, if one is open.
    void disconnect() {
        if (handle == nullptr) {
            return;
        }
        VtlDisconnectApplication(handle);
        handle = nullptr;
    }

    // One exchange: sends `params` and `payload` as compact JSON to `target` at `path` and waits
    // for the reply. Without a reply the result is status 500 with an "error" object in the body.
    BridgeResponse bridgeCross(const std::string& target, const std::string& path,
                               const velum::Value& params, const velum::Value& payload) {
        BridgeResponse response;
        const std::string paramsText = WriteCompact(params);
        const std::string payloadText = WriteCompact(payload);
        const int delivered =
            VtlBridgeCross(handle, target.c_str(), path.c_str(), paramsText.c_str(),
                           payloadText.c_str(), OnBridgeResponse, &response);
        if (delivered == 0) {
            response.received = false;
            response.status = 500;
            response.body["error"]["name"] = "InternalError";
            response.body["error"]["message"] = "No response or disconnected from application.";
        }
        return response;
    }

    VtlConnection* handle = nullptr;

private:
    // A value the writer refuses (NaN or infinity) is sent as far as it was written.
    static std::string WriteCompact(const velum::Value& value) {
        std::string text;
        velum::Serializer().serialize(std::back_inserter(text), value, velum::SerializeOption(0),
                                      nullptr);
        return text;
    }
};

inline void OnBridgeResponse(int status, const char* reply, void* context) {
    if (context == nullptr) {
        return;
    }
    auto& response = *static_cast<BridgeResponse*>(context);
    response.received = true;
    response.status = status;
    // Replies are read leniently: a trailing comma or anything after the value is tolerated.
    // Whatever the reader built stays, also when the text is not valid JSON.
    const std::string text(reply);
    velum::Value body;
    velum::Parser().parse(&body, nullptr, text.cbegin(), text.cend(), velum::ParseOption(3),
                          nullptr);
    response.body = std::move(body);
}

inline void OnApplicationDidDisconnect(void* context) {
    if (context == nullptr) {
        return;
    }
    static_cast<Application*>(context)->onDidDisconnect();
}

}  // namespace vantle

#endif  // VANTLE_APPLICATION_HPP
