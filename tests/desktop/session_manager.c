/* A session manager for tests, speaking XSMP as a desktop's does: it runs
 * COMMAND with SESSION_MANAGER naming itself, and for every line "logout"
 * written to the FIFO CONTROL asks its clients to save themselves for the
 * end of the session, letting them interact. Each client's answer goes to
 * the file ANSWERS as one line: "cancelled" when it cancelled the logout,
 * "saved" otherwise. A cancelled logout is called off, as a desktop does;
 * a client that saved is told to die, as at the end of a session.
 * Exits with COMMAND's status.
 *
 *   session_manager CONTROL ANSWERS COMMAND [ARGS...] */
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

/* Limits how many clients hold a slot at once. The poll set in main is sized from it too. */
#define MOST 16

/* One slot per ICE connection. A slot is free when ice is NULL, and Forget returns it to that
   state by zeroing it whole. */
typedef struct {
  /* Filled in by NewClient, later than ice, so a slot can hold a connection that has not yet
     opened XSMP. */
  SmsConn sms;
  IceConn ice;
  /* Set once the client has its ID; a logout is sent only to slots with this set. */
  int registered;
  /* Carries the client's choice from InteractDone to SaveYourselfDone, which reports and clears
     it. */
  int cancelled;
} Client;

static Client clients[MOST];
static const char* answers;

/* Opening and closing the file for each line puts the answer on disk at once, where a waiting test
   can read it. */
static void Answer(const char* text) {
  FILE* out = fopen(answers, "a");
  if (out == NULL) return;
  fprintf(out, "%s\n", text);
  fclose(out);
}

/* Accepts whatever previous ID the client offers but always replies with a newly generated one.
   The callback owns previous and has to free it. */
static Status RegisterClient(SmsConn sms, SmPointer data, char* previous) {
  Client* client = data;
  char* id = SmsGenerateClientID(sms);
  /* SmsGenerateClientID can return NULL, and the reply needs some ID; free below accepts NULL as
     well. */
  SmsRegisterClientReply(sms, id != NULL ? id : "zav-test-client");
  free(id);
  free(previous);
  client->registered = 1;
  return 1;
}

static void InteractRequest(SmsConn sms, SmPointer data, int dialogType) {
  (void)data;
  (void)dialogType;
  SmsInteract(sms);
}

/* Only notes the choice. The client still has to report that its save is done, and the answer is
   written then. */
static void InteractDone(SmsConn sms, SmPointer data, Bool cancelShutdown) {
  (void)sms;
  ((Client*)data)->cancelled = cancelShutdown != False;
}

/* Saves asked for by a client are ignored; logouts start from the control FIFO alone. */
static void SaveYourselfRequest(SmsConn sms, SmPointer data, int type, Bool shutdown, int style,
                                Bool fast, Bool global) {
  (void)sms, (void)data, (void)type, (void)shutdown, (void)style, (void)fast, (void)global;
}

/* Granted at once, without waiting for the other clients to finish their first phase. */
static void SaveYourselfPhase2Request(SmsConn sms, SmPointer data) {
  (void)data;
  SmsSaveYourselfPhase2(sms);
}

/* Ends one client's part in a logout. Each client is judged alone: if one cancels and another
   saves, the file gets both lines, the first client is told the shutdown is cancelled and the
   second to die. A save reported as failed still counts as "saved". */
static void SaveYourselfDone(SmsConn sms, SmPointer data, Bool success) {
  Client* client = data;
  (void)success;
  Answer(client->cancelled ? "cancelled" : "saved");
  if (client->cancelled) {
    SmsShutdownCancelled(sms);
  } else {
    SmsDie(sms);
  }
  /* Without this, a cancelled logout would make the next one read as cancelled too. */
  client->cancelled = 0;
}

/* Ends the XSMP layer before the ICE connection beneath it. With shutdown negotiation off, closing
   does not wait for the other side to agree. */
static void Forget(Client* client) {
  if (client->sms != NULL) SmsCleanUp(client->sms);
  if (client->ice != NULL) {
    IceSetShutdownNegotiation(client->ice, False);
    IceCloseConnection(client->ice);
  }
  memset(client, 0, sizeof *client);
}

static void CloseConnection(SmsConn sms, SmPointer data, int count, char** reasons) {
  (void)sms;
  SmFreeReasons(count, reasons);
  Forget(data);
}

/* Properties are handed over to the callback and dropped here, which is why GetProperties returns
   none. */
static void SetProperties(SmsConn sms, SmPointer data, int count, SmProp** properties) {
  (void)sms, (void)data;
  for (int i = 0; i < count; ++i) SmFreeProperty(properties[i]);
  free(properties);
}

static void DeleteProperties(SmsConn sms, SmPointer data, int count, char** names) {
  (void)sms, (void)data;
  for (int i = 0; i < count; ++i) free(names[i]);
  free(names);
}

static void GetProperties(SmsConn sms, SmPointer data) {
  (void)data;
  SmsReturnProperties(sms, 0, NULL);
}

/* Finds the slot of a connection or claims a free one; NULL means all are taken. Looking for a
   match first keeps a connection from getting two slots. ice must not be NULL, since that would
   match a free slot. */
static Client* ClientOf(IceConn ice) {
  for (int i = 0; i < MOST; ++i) {
    if (clients[i].ice == ice) return &clients[i];
  }
  for (int i = 0; i < MOST; ++i) {
    if (clients[i].ice == NULL) {
      clients[i].ice = ice;
      return &clients[i];
    }
  }
  return NULL;
}

/* Called by libSM when a client opens XSMP on its connection. Each callback set here needs its bit
   in the mask, and returning 0 refuses the client with the text in failure. */
static Status NewClient(SmsConn sms, SmPointer data, unsigned long* mask, SmsCallbacks* callbacks,
                        char** failure) {
  (void)data;
  Client* client = ClientOf(SmsGetIceConnection(sms));
  if (client == NULL) {
    *failure = strdup("too many clients");
    return 0;
  }
  client->sms = sms;
  memset(callbacks, 0, sizeof *callbacks);
  *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
          SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
          SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
          SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
  callbacks->register_client.callback = RegisterClient;
  callbacks->interact_request.callback = InteractRequest;
  callbacks->interact_done.callback = InteractDone;
  callbacks->save_yourself_request.callback = SaveYourselfRequest;
  callbacks->save_yourself_phase2_request.callback = SaveYourselfPhase2Request;
  callbacks->save_yourself_done.callback = SaveYourselfDone;
  callbacks->close_connection.callback = CloseConnection;
  callbacks->set_properties.callback = SetProperties;
  callbacks->delete_properties.callback = DeleteProperties;
  callbacks->get_properties.callback = GetProperties;
  /* The slot comes back as data in each handler. Slots are static, so the pointer stays valid for
     the whole run. */
  callbacks->register_client.manager_data = client;
  callbacks->interact_request.manager_data = client;
  callbacks->interact_done.manager_data = client;
  callbacks->save_yourself_request.manager_data = client;
  callbacks->save_yourself_phase2_request.manager_data = client;
  callbacks->save_yourself_done.manager_data = client;
  callbacks->close_connection.manager_data = client;
  callbacks->set_properties.manager_data = client;
  callbacks->delete_properties.manager_data = client;
  callbacks->get_properties.manager_data = client;
  return 1;
}

/* The tests' clients run as the same user on the same machine. */
static Bool AnyHost(char* host) {
  (void)host;
  return True;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: session_manager CONTROL ANSWERS COMMAND [ARGS...]\n");
    return 2;
  }
  const char* control = argv[1];
  answers = argv[2];
  char error[256] = "";
  if (!SmsInitialize("zav-test", "1", NewClient, NULL, AnyHost, sizeof error, error)) {
    fprintf(stderr, "session_manager: %s\n", error);
    return 1;
  }
  int count = 0;
  IceListenObj* listens = NULL;
  if (!IceListenForConnections(&count, &listens, sizeof error, error) || count == 0) {
    fprintf(stderr, "session_manager: %s\n", error);
    return 1;
  }
  for (int i = 0; i < count; ++i) IceSetHostBasedAuthProc(listens[i], AnyHost);
  char* address = IceComposeNetworkIdList(count, listens);
  /* Set before the fork so that COMMAND inherits it, replacing the address of any real session. */
  setenv("SESSION_MANAGER", address, 1);
  free(address);
  /* A FIFO left by an earlier run would make mkfifo fail. */
  unlink(control);
  if (mkfifo(control, 0600) != 0) {
    perror("session_manager: mkfifo");
    return 1;
  }
  /* Held open for writing too, so that a writer closing it is no end. */
  const int commands = open(control, O_RDWR | O_NONBLOCK);
  /* Creates or empties the file before COMMAND starts, so answers from an earlier run are gone. */
  close(open(answers, O_WRONLY | O_CREAT | O_TRUNC, 0600));

  const pid_t child = fork();
  if (child == 0) {
    close(commands);
    execvp(argv[3], argv + 3);
    perror("session_manager: exec");
    /* 127 is the shell's status for a command that cannot be run. _exit skips the exit handlers
       copied from the parent. */
    _exit(127);
  }
  char line[64];
  /* Bytes in line still waiting for their newline, kept from one read to the next. */
  size_t have = 0;
  for (;;) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      unlink(control);
      for (int i = 0; i < MOST; ++i) {
        if (clients[i].ice != NULL) Forget(&clients[i]);
      }
      IceFreeListenObjs(count, listens);
      /* Death by a signal is reported as shells do: SIGTERM, 15, gives 143. */
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    /* Order matters below: the FIFO is at 0, listeners from 1, clients from 1 + count. With two
       listeners the first client is at 3. */
    struct pollfd fds[1 + MOST + MOST];
    int n = 0;
    fds[n++] = (struct pollfd){commands, POLLIN, 0};
    for (int i = 0; i < count; ++i)
      fds[n++] = (struct pollfd){IceGetListenConnectionNumber(listens[i]), POLLIN, 0};
    for (int i = 0; i < MOST; ++i) {
      if (clients[i].ice != NULL)
        fds[n++] = (struct pollfd){IceConnectionNumber(clients[i].ice), POLLIN, 0};
    }
    /* The timeout brings the loop back to waitpid at least every 100 ms when nothing else happens. */
    if (poll(fds, (nfds_t)n, 100) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      const ssize_t got = read(commands, line + have, sizeof line - 1 - have);
      if (got > 0) have += (size_t)got;
      line[have] = '\0';
      char* end;
      while ((end = strchr(line, '\n')) != NULL) {
        *end = '\0';
        if (strcmp(line, "logout") == 0) {
          for (int i = 0; i < MOST; ++i) {
            if (clients[i].registered) {
              /* Only sends the request; the answers arrive through later turns of the loop. */
              SmsSaveYourself(clients[i].sms, SmSaveBoth, True, SmInteractStyleAny, False);
            }
          }
        }
        /* Drops the finished line and moves the rest down with its terminator. For "logout\nlog",
           have goes from 10 to 3 and four bytes move, leaving "log". */
        have -= (size_t)(end + 1 - line);
        memmove(line, end + 1, have + 1);
      }
    }
    for (int i = 0; i < count; ++i) {
      if (!(fds[1 + i].revents & POLLIN)) continue;
      IceAcceptStatus accepted;
      IceConn ice = IceAcceptConnection(listens[i], &accepted);
      if (ice == NULL) continue;
      IceConnectStatus state;
      /* Completes the ICE handshake here, before the connection joins the poll set. An I/O error
         leaves the state pending, so the connection is closed below. */
      while ((state = IceConnectionStatus(ice)) == IceConnectPending) {
        if (IceProcessMessages(ice, NULL, NULL) == IceProcessMessagesIOError) break;
      }
      if (state != IceConnectAccepted) {
        IceCloseConnection(ice);
        continue;
      }
      /* Claims the slot now, so that the connection is polled and its request to open XSMP gets
         read. */
      if (ClientOf(ice) == NULL) IceCloseConnection(ice);
    }
    for (int j = 1 + count; j < n; ++j) {
      if (!(fds[j].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      for (int i = 0; i < MOST; ++i) {
        /* Matched by descriptor, because slots may have been emptied or filled since the poll set
           was built. */
        if (clients[i].ice != NULL && IceConnectionNumber(clients[i].ice) == fds[j].fd) {
          /* A client that closes in order is forgotten by CloseConnection during this call; this
             covers a broken connection. */
          if (IceProcessMessages(clients[i].ice, NULL, NULL) == IceProcessMessagesIOError) {
            Forget(&clients[i]);
          }
          break;
        }
      }
    }
  }
}
