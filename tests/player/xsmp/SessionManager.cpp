// A desktop session manager for the player's end-to-end test, as small as the X session protocol
// allows: it listens, writes its address (the value of SESSION_MANAGER) as its first line, answers
// what a client asks, and on SIGUSR1 ends the session the way a desktop logging out does: a global
// save with shutdown and any interaction allowed, the interaction granted, and then, unless the
// client cancelled the shutdown, the order to die (else the notice that the shutdown was
// cancelled). Every step is written as one line to the standard output:
//   registered, interact, interact-done cancel=0|1, save-done, die, shutdown-cancelled, closed
// It ends once its clients are gone after a shutdown, or after 120 seconds.
//   velk_test_session_manager
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

volatile sig_atomic_t gShutdownAsked = 0;

struct TClient {
  SmsConn Conn = nullptr;
  IceConn Ice = nullptr;
  bool Registered = false;
  bool ShuttingDown = false;
  bool Cancelled = false;
};

std::vector<TClient*> gClients;
bool gShutdownSent = false;
// Connections whose client closed them, to be closed once their message is handled.
std::vector<IceConn> gToClose;

void Say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

Bool AnyHost(char*) { return True; }

Status RegisterClient(SmsConn conn, SmPointer data, char* previousId) {
  auto* client = static_cast<TClient*>(data);
  char* id = previousId ? previousId : SmsGenerateClientID(conn);
  if (!id) return 0;
  SmsRegisterClientReply(conn, id);
  if (!previousId) {
    std::free(id);
    // A new client saves its state once to begin with.
    SmsSaveYourself(conn, SmSaveLocal, False, SmInteractStyleNone, False);
  }
  client->Registered = true;
  Say("registered");
  return 1;
}

void InteractRequest(SmsConn conn, SmPointer, int) {
  Say("interact");
  SmsInteract(conn);
}

void InteractDone(SmsConn, SmPointer data, Bool cancelShutdown) {
  auto* client = static_cast<TClient*>(data);
  if (cancelShutdown) client->Cancelled = true;
  Say(cancelShutdown ? "interact-done cancel=1" : "interact-done cancel=0");
}

void SaveYourselfRequest(SmsConn conn, SmPointer, int, Bool, int, Bool, Bool) {
  SmsSaveYourself(conn, SmSaveLocal, False, SmInteractStyleNone, False);
}

void SaveYourselfPhase2Request(SmsConn conn, SmPointer) { SmsSaveYourselfPhase2(conn); }

void SaveYourselfDone(SmsConn conn, SmPointer data, Bool) {
  auto* client = static_cast<TClient*>(data);
  if (!client->ShuttingDown) return;
  Say("save-done");
  client->ShuttingDown = false;
  if (client->Cancelled) {
    Say("shutdown-cancelled");
    SmsShutdownCancelled(conn);
  } else {
    Say("die");
    SmsDie(conn);
  }
}

void CloseConnection(SmsConn conn, SmPointer data, int count, char** reasons) {
  auto* client = static_cast<TClient*>(data);
  SmFreeReasons(count, reasons);
  Say("closed");
  gToClose.push_back(client->Ice);
  SmsCleanUp(conn);
  client->Conn = nullptr;
}

void SetProperties(SmsConn, SmPointer, int count, SmProp** props) {
  for (int i = 0; i < count; ++i) SmFreeProperty(props[i]);
  std::free(props);
}

void DeleteProperties(SmsConn, SmPointer, int count, char** names) {
  for (int i = 0; i < count; ++i) std::free(names[i]);
  std::free(names);
}

void GetProperties(SmsConn conn, SmPointer) { SmsReturnProperties(conn, 0, nullptr); }

Status NewClient(SmsConn conn, SmPointer, unsigned long* mask, SmsCallbacks* cb, char**) {
  auto* client = new TClient;
  client->Conn = conn;
  client->Ice = SmsGetIceConnection(conn);
  gClients.push_back(client);
  *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
          SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
          SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
          SmsGetPropertiesProcMask;
  cb->register_client = {RegisterClient, client};
  cb->interact_request = {InteractRequest, client};
  cb->interact_done = {InteractDone, client};
  cb->save_yourself_request = {SaveYourselfRequest, client};
  cb->save_yourself_phase2_request = {SaveYourselfPhase2Request, client};
  cb->save_yourself_done = {SaveYourselfDone, client};
  cb->close_connection = {CloseConnection, client};
  cb->set_properties = {SetProperties, client};
  cb->delete_properties = {DeleteProperties, client};
  cb->get_properties = {GetProperties, client};
  return 1;
}

}  // namespace

int main() {
  signal(SIGUSR1, [](int) { gShutdownAsked = 1; });
  char error[256] = {};
  if (!SmsInitialize("velk", "1.0", NewClient, nullptr, AnyHost, sizeof error, error)) {
    std::fprintf(stderr, "session manager: %s\n", error);
    return 1;
  }
  int count = 0;
  IceListenObj* listeners = nullptr;
  if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
    std::fprintf(stderr, "session manager: %s\n", error);
    return 1;
  }
  for (int i = 0; i < count; ++i) IceSetHostBasedAuthProc(listeners[i], AnyHost);
  char* ids = IceComposeNetworkIdList(count, listeners);
  Say(ids);
  std::free(ids);

  std::vector<IceConn> connections;
  const time_t end = std::time(nullptr) + 120;
  while (std::time(nullptr) < end) {
    if (gShutdownAsked && !gShutdownSent) {
      gShutdownSent = true;
      for (TClient* c : gClients)
        if (c->Conn && c->Registered) {
          c->ShuttingDown = true;
          SmsSaveYourself(c->Conn, SmSaveBoth, True, SmInteractStyleAny, False);
        }
    }
    bool anyClient = false;
    for (TClient* c : gClients) anyClient = anyClient || c->Conn;
    if (gShutdownSent && !anyClient && !gClients.empty()) break;

    std::vector<pollfd> fds;
    for (int i = 0; i < count; ++i) fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
    for (IceConn ice : connections) fds.push_back({IceConnectionNumber(ice), POLLIN, 0});
    if (poll(fds.data(), fds.size(), 100) <= 0) continue;
    std::vector<IceConn> open;
    for (int i = 0; i < count; ++i)
      if (fds[size_t(i)].revents & POLLIN) {
        IceAcceptStatus status;
        if (IceConn ice = IceAcceptConnection(listeners[i], &status)) open.push_back(ice);
      }
    for (size_t j = 0; j < connections.size(); ++j) {
      IceConn ice = connections[j];
      bool closing = false;
      if (fds[size_t(count) + j].revents & (POLLIN | POLLHUP | POLLERR)) {
        gToClose.clear();
        const IceProcessMessagesStatus status = IceProcessMessages(ice, nullptr, nullptr);
        closing = status != IceProcessMessagesSuccess || !gToClose.empty();
        if (status == IceProcessMessagesIOError) {
          // The client went without closing: what it had open goes with it.
          for (TClient* c : gClients)
            if (c->Conn && c->Ice == ice) {
              Say("closed");
              SmsCleanUp(c->Conn);
              c->Conn = nullptr;
            }
        }
      }
      if (closing) {
        IceSetShutdownNegotiation(ice, False);
        IceCloseConnection(ice);
      } else {
        open.push_back(ice);
      }
    }
    connections = open;
  }
  IceFreeListenObjs(count, listeners);
  for (TClient* c : gClients) delete c;
  return 0;
}
