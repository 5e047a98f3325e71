// Pipwyn: named message endpoints paired across two processes.
// Programs load "Pipwyn.dll" at run time and resolve GetIPCEndPoint (type GetIPCEndPointFn);
// the library reports to an IPC::IListener on a thread of its own.
#pragma once

#include <windows.h>

#ifdef PIPWYN_BUILDING
#define PIPWYN_API __declspec(dllexport)
#else
#define PIPWYN_API __declspec(dllimport)
#endif

namespace IPC {

// Receiver of one endpoint's events. Implemented by the library's user; every callback comes on
// the endpoint's own library thread, and the library holds a reference (AddRef/Release) around each.
class IListener {
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    // One whole message as the peer sent it (same bytes, same length).
    virtual void OnMessage(const char* data, int length) = 0;
    // The pair is connected; the argument is the peer's process id.
    virtual void OnConnected(int peerProcessId) = 0;
    // The peer went away; the endpoint waits for a new peer of the same name.
    virtual void OnDisconnected() = 0;

protected:
    ~IListener() = default;
};

// One named endpoint. Created by GetIPCEndPoint, owned by its user until Close.
class IPCEndPoint {
public:
    // Starts pairing with the endpoint of the same name in another process (called once).
    virtual void Connect() = 0;
    // Ends and frees the endpoint. Once it returns no further listener call comes; may be called
    // from inside a listener callback of this endpoint.
    virtual void Close() = 0;
    // Sends one message to the peer. 0 = sent; 1 = no peer connected; 2 = bad arguments or closed;
    // 3 = the transfer failed.
    virtual int Send(const char* data, int length) = 0;

protected:
    ~IPCEndPoint() = default;
};

enum SendResult {
    kSendOk = 0,
    kSendNotConnected = 1,
    kSendInvalid = 2,
    kSendFailed = 3,
};

}  // namespace IPC

using IPCEndPoint = IPC::IPCEndPoint;

// Creates an endpoint bound to name (at most 200 bytes, no backslash) that reports to listener.
// True: *out holds the endpoint. C calling convention, exported undecorated.
typedef bool(__cdecl* GetIPCEndPointFn)(IPC::IPCEndPoint** out, const char* name, IPC::IListener* listener);

extern "C" PIPWYN_API bool __cdecl GetIPCEndPoint(IPC::IPCEndPoint** out, const char* name, IPC::IListener* listener);
