/*
 * Answers each TCP connection on one port with a fixed text and closes it, on a single thread of
 * its own. Start opens a listening socket and a pipe, then starts the thread in run, which waits
 * in select on both and passes each accepted client to answer. Stop sets the terminate flag,
 * writes one byte to the pipe, joins the thread and only then closes the descriptors the thread
 * was using. The status and the terminate flag cross between threads, so they go through load and
 * store. Start and stop take no lock, so a caller must not overlap them.
 */
#include "persistence/service/HealthCheckServer.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "osapi/Heap.h"
#include "osapi/Thread.h"
#include "persistence/common/Holders.h"
#include "persistence/common/PersistenceLog.h"
#include "persistence/common/ServiceMessages.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

namespace {

constexpr int kSelectTimeoutSeconds = 5;
constexpr int kJoinTimeoutMillis = 30000;

// The acquire here pairs with the release in store: a thread that sees a new status or flag also
// sees what the other thread wrote before storing it.
int load(const int &field) {
    return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
}
void store(int &field, int value) {
    __atomic_store_n(&field, value, __ATOMIC_RELEASE);
}

void failure(const char *what) {
    PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, what);
}

// Does nothing for -1, so stop can call it after a start that opened only some descriptors. The
// field becomes -1 even when close reports an error, because the number may already belong to
// another file and a second close would hit that one.
void closeDescriptor(int &fd, const char *what) {
    if (fd >= 0) {
        if (close(fd) != 0) {
            failure(what);
        }
        fd = -1;
    }
}

void answer(PERSISTENCEHealthCheckServer *self, int client) {
    // The one thread serves every client, so a send that blocked on a slow peer would hold up the
    // others and the stop. If the flag cannot be set, the response is still sent.
    const int flags = fcntl(client, F_GETFL, 0);
    if (flags < 0) {
        failure("health check server fcntl F_GETFL failed");
    } else if (fcntl(client, F_SETFL, flags | O_NONBLOCK) < 0) {
        failure("health check server set O_NONBLOCK failed");
    }
    const char *response = self->_property.response;
    // MSG_NOSIGNAL turns a peer that has already gone into an EPIPE error, which is logged;
    // without it the SIGPIPE could end the process.
    if (send(client, response, std::strlen(response), MSG_NOSIGNAL) < 0) {
        failure("health check server send failed");
    } else {
        QELLog_remote(PERSISTENCE_LOG_MODULE_ID, SUBMODULE, QEL_LOG_ANY_s,
                      "health check response sent");
    }
    if (close(client) != 0) {
        failure("health check server client socket close failed");
    }
}

// The try covers the whole body, and the boundary macro after it supplies the handler: an
// exception that left a thread's entry function would terminate the process.
void *run(void *param) try {
    auto *self = static_cast<PERSISTENCEHealthCheckServer *>(param);
    store(self->_status, PERSISTENCE_HEALTH_CHECK_SERVER_STATUS_RUNNING);
    PERSISTENCELog_local(SUBMODULE, PERSISTENCE_SERVICE_LOG_HEALTH_CHECK_RUNNING_d,
                         static_cast<int>(self->_property.port));
    // The flag is checked once per pass. The wake pipe normally ends the wait at once; should its
    // byte not arrive, the select timeout brings the loop back here within 5 seconds.
    while (!load(self->_terminateFlag)) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(self->_serverSocket, &readable);
        FD_SET(self->_wakePipeRead, &readable);
        // Both the set and the timeout are built anew in each pass, since select overwrites the
        // set with its result and may reduce the timeout to the time left.
        timeval timeout = {kSelectTimeoutSeconds, 0};
        const int maxFd =
            self->_serverSocket > self->_wakePipeRead ? self->_serverSocket : self->_wakePipeRead;
        const int ready = select(maxFd + 1, &readable, nullptr, nullptr, &timeout);
        if (ready == 0) {
            continue;
        }
        if (ready < 0) {
            // A signal handled on this thread interrupts select without any fault in the
            // descriptors, so the wait simply starts again.
            if (errno == EINTR) {
                continue;
            }
            if (!load(self->_terminateFlag)) {
                failure("health check server select error");
            }
            break;
        }
        // Looked at before the server socket, so that a stop wins over clients still queued. The
        // value of the byte does not matter, and the loop ends even if reading it fails.
        if (FD_ISSET(self->_wakePipeRead, &readable)) {
            char byte = 0;
            if (read(self->_wakePipeRead, &byte, 1) != 1) {
                failure("health check server wake pipe read failed");
            }
            break;
        }
        if (FD_ISSET(self->_serverSocket, &readable)) {
            const int client = accept(self->_serverSocket, nullptr, nullptr);
            // One failed accept, such as a client that left early, does not end the server: the
            // loop goes on to the next select.
            if (client < 0) {
                if (load(self->_terminateFlag)) {
                    break;
                }
                failure("health check server accept failed");
                continue;
            }
            answer(self, client);
        }
    }
    PERSISTENCELog_local(SUBMODULE, QEL_LOG_ANY_s, "health check server stopped");
    return nullptr;
}
PERSISTENCE_C_BOUNDARY(nullptr)

/* The read end stays open until the thread is joined, so the write cannot raise SIGPIPE; it is
 * blocked all the same, for the calling thread only, as a host may not ignore it. */
void wakeThread(PERSISTENCEHealthCheckServer *self) {
    // Still -1 when start failed before it opened the pipe.
    if (self->_wakePipeWrite < 0) {
        return;
    }
    sigset_t pipeOnly;
    sigset_t previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    const char byte = 1;
    if (write(self->_wakePipeWrite, &byte, 1) != 1 && errno != EPIPE) {
        failure("health check server wake pipe write failed");
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

/* The listening socket on the configured port of every interface. */
bool openServerSocket(PERSISTENCEHealthCheckServer *self) {
    self->_serverSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (self->_serverSocket < 0) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "health check server socket");
        return false;
    }
    /* A restart must not wait for the connections of the last run to leave TIME_WAIT; a port
     * that another socket listens on still refuses the bind. */
    const int reuse = 1;
    setsockopt(self->_serverSocket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(self->_property.port));
    // The range test comes first because htons sees only 16 bits: port 70000 would be cut to 70000
    // - 65536 = 4464 and bind the wrong port.
    if (self->_property.port > 65535 ||
        bind(self->_serverSocket, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_BIND_FAILURE_sds,
                                 "health check server socket",
                                 static_cast<int>(self->_property.port), std::strerror(errno));
        return false;
    }
    if (listen(self->_serverSocket, static_cast<int>(self->_property.maxConnections)) != 0) {
        failure("health check server listen failed");
        return false;
    }
    return true;
}

/* The pipe stop writes to, to wake the thread out of its select. */
bool openWakePipe(PERSISTENCEHealthCheckServer *self) {
    int pipeEnds[2] = {-1, -1};
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "health check server wake-up pipe");
        return false;
    }
    // Stored only after pipe2 succeeds, so a failure leaves both fields at -1 and the cleanup in
    // stop passes over them.
    self->_wakePipeRead = pipeEnds[0];
    self->_wakePipeWrite = pipeEnds[1];
    return true;
}

int initialize(PERSISTENCEHealthCheckServer *self,
               const PERSISTENCEHealthCheckServerProperty *property) {
    const PERSISTENCEHealthCheckServerProperty defaults =
        PERSISTENCEHealthCheckServerProperty_INITIALIZER;
    // This copies the record but only the pointer of its text, which is still the caller's until
    // the next statement replaces it with a duplicate that delete frees.
    self->_property = property != nullptr ? *property : defaults;
    self->_property.response = DDS_String_dup(self->_property.response != nullptr
                                                  ? self->_property.response
                                                  : PERSISTENCE_HEALTH_CHECK_SERVER_RESPONSE);
    if (self->_property.response == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                 "health check response string");
        return 0;
    }
    self->_status = PERSISTENCE_HEALTH_CHECK_SERVER_STATUS_STOPPED;
    // -1 marks a descriptor as not open; 0 would not do, as it is a valid descriptor that
    // closeDescriptor would close.
    self->_serverSocket = -1;
    self->_wakePipeRead = -1;
    self->_wakePipeWrite = -1;
    return 1;
}

} // namespace

extern "C" {

PERSISTENCEHealthCheckServer *
PERSISTENCEHealthCheckServer_new(const PERSISTENCEHealthCheckServerProperty *property) {
    return qel::osapi::newObject(
        PERSISTENCELog_path(SUBMODULE), nullptr,
        qel::osapi::OutOfMemory::named(QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "health check server"),
        initialize, property);
}

int PERSISTENCEHealthCheckServer_start(PERSISTENCEHealthCheckServer *self) {
    if (self == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_BAD_PARAMETER_s, "health check server");
        return 0;
    }
    if (load(self->_status) != PERSISTENCE_HEALTH_CHECK_SERVER_STATUS_STOPPED) {
        failure("health check server is not stopped");
        return 0;
    }
    // Set before the unwind below is armed: stop returns early for a STOPPED server and would then
    // leave the opened descriptors behind.
    store(self->_status, PERSISTENCE_HEALTH_CHECK_SERVER_STATUS_STARTING);

    /* Stop closes whatever the steps opened. */
    PERSISTENCEUnwind stopOnFailure([self] {
        if (!PERSISTENCEHealthCheckServer_stop(self)) {
            failure("health check server (after failed start)");
        }
    });
    if (!openServerSocket(self) || !openWakePipe(self)) {
        return 0;
    }
    // The last stop left the flag at 1, and a new thread would leave its loop at once. It is
    // cleared before the thread exists, so the thread cannot miss it.
    store(self->_terminateFlag, 0);
    self->_threadId = QELOsapiJoinableThread_new(PERSISTENCE_THREAD_NAME_HEALTH_CHECK,
                                                 QEL_OSAPI_THREAD_PRIORITY_DEFAULT, 0,
                                                 QEL_OSAPI_THREAD_STACK_SIZE_DEFAULT, run, self);
    if (self->_threadId == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "health check server thread");
        return 0;
    }
    stopOnFailure.keep();
    return 1;
}

int PERSISTENCEHealthCheckServer_stop(PERSISTENCEHealthCheckServer *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    if (load(self->_status) == PERSISTENCE_HEALTH_CHECK_SERVER_STATUS_STOPPED) {
        return 1;
    }
    // The flag must be set before the wake-up, so that the thread finds it whichever way it comes
    // out of select.
    store(self->_terminateFlag, 1);
    store(self->_status, PERSISTENCE_HEALTH_CHECK_SERVER_STATUS_STOPPING);
    if (self->_threadId != nullptr) {
        wakeThread(self);
        // When the join fails, the descriptors and the thread handle are kept, since the thread
        // may still be using them. The status is then not STOPPED, so another stop tries the join
        // again.
        if (!QELOsapiJoinableThread_stopAndDelete(self->_threadId, kJoinTimeoutMillis)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DESTROY_TEMPLATE,
                                     "health check server thread");
            return 0;
        }
        self->_threadId = nullptr;
    }
    closeDescriptor(self->_serverSocket, "health check server socket close failed during cleanup");
    closeDescriptor(self->_wakePipeRead,
                    "health check server wake pipe read close failed during cleanup");
    closeDescriptor(self->_wakePipeWrite,
                    "health check server wake pipe write close failed during cleanup");
    store(self->_status, PERSISTENCE_HEALTH_CHECK_SERVER_STATUS_STOPPED);
    return 1;
}

void PERSISTENCEHealthCheckServer_delete(PERSISTENCEHealthCheckServer *self) {
    if (self == nullptr) {
        return;
    }
    if (!PERSISTENCEHealthCheckServer_stop(self)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DESTROY_TEMPLATE,
                                 "health check server");
        // The thread may still be running with this object as its argument, so it must not be
        // freed.
        return;
    }
    DDS_String_free(const_cast<char *>(self->_property.response));
    qel::osapi::freeObject(self);
}

} // extern "C"
