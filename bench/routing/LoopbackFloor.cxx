// qel_loopback_floor <seconds>
//
// What a hop costs on this machine without DDS: two processes answer each other's 16-byte UDP
// datagrams on 127.0.0.1, one outstanding at a time, each blocked in recv until its datagram
// arrives. A round trip is two loopback hops, each a sendmsg and a wake-up of the receiving
// process, the least any route adds per direction. Prints the count, median and 99th percentile
// of the round trips after a warm-up, in microseconds.
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const int kWarmUp = 200;
const size_t kSize = 16;

int boundSocket(sockaddr_in *address) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    *address = sockaddr_in{};
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(*address);
    if (s < 0 || bind(s, reinterpret_cast<sockaddr *>(address), sizeof(*address)) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(address), &length) != 0) {
        std::perror("qel_loopback_floor: socket");
        std::exit(2);
    }
    return s;
}

bool hop(int s, const sockaddr_in &to, char *buffer) {
    return sendto(s, buffer, kSize, 0, reinterpret_cast<const sockaddr *>(&to), sizeof(to)) ==
           static_cast<ssize_t>(kSize);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2 || std::atoi(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: qel_loopback_floor <seconds>\n");
        return 64;
    }
    sockaddr_in pingAddress, pongAddress;
    int ping = boundSocket(&pingAddress);
    int pong = boundSocket(&pongAddress);
    timeval timeout = {1, 0}; // a lost reply must not block the ping for ever
    setsockopt(ping, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    char buffer[64] = {};
    pid_t child = fork();
    if (child == 0) {
        while (recv(pong, buffer, sizeof(buffer), 0) > 0 && buffer[0] == 0)
            hop(pong, pingAddress, buffer);
        _exit(0);
    }
    std::vector<double> rtts;
    Clock::time_point end = Clock::now() + std::chrono::seconds(std::atoi(argv[1]));
    while (Clock::now() < end) {
        Clock::time_point sent = Clock::now();
        if (!hop(ping, pongAddress, buffer) || recv(ping, buffer, sizeof(buffer), 0) <= 0)
            break;
        rtts.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    }
    buffer[0] = 1; // tells the pong to end
    hop(ping, pongAddress, buffer);
    waitpid(child, nullptr, 0);
    if (rtts.size() <= static_cast<size_t>(kWarmUp)) {
        std::printf("floor: too few round trips (%zu)\n", rtts.size());
        return 3;
    }
    rtts.erase(rtts.begin(), rtts.begin() + kWarmUp);
    std::sort(rtts.begin(), rtts.end());
    std::printf("floor: round trips %zu median %.1f us p99 %.1f us\n", rtts.size(),
                rtts[rtts.size() / 2], rtts[rtts.size() * 99 / 100]);
    return 0;
}
