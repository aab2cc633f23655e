// SQLiteLockHolder <database file>
// Takes the file's exclusive lock with a row of its own, prints "locked", holds the lock until
// it receives SIGUSR1, then commits, prints "released" and exits 0.
#include <sqlite3.h>

#include <signal.h>

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: SQLiteLockHolder <database file>\n");
        return 2;
    }
    sigset_t release;
    sigemptyset(&release);
    sigaddset(&release, SIGUSR1);
    sigprocmask(SIG_BLOCK, &release, nullptr);

    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN EXCLUSIVE; INSERT INTO T (a) VALUES (0);", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "lock failed: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    int received = 0;
    sigwait(&release, &received);
    const int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::printf("released\n");
    return rc == SQLITE_OK ? 0 : 1;
}
