/*
 * Runs a Mosquitto broker as a child process out of a scratch folder. The constructor lays down
 * what stays the same between runs: the password file, the access list and, with TLS, a CA and a
 * server certificate. start() then writes the configuration, launches the program and polls the
 * port until a connection is taken. kill() and stop() end the process but leave folder and port
 * alone, so a later start() comes back on the same address with the state last saved to disc.
 */
#include "tests/lab/MosquittoBroker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

const char *const mosquitto = "/usr/sbin/mosquitto";
const char *const mosquittoPasswd = "/usr/bin/mosquitto_passwd";

// Binding to port 0 lets the kernel pick an unused loopback port, which getsockname() reads back.
// The socket is closed again before the return, so the number is not reserved: start() copes with
// another program taking it. 0 means that no port was found.
int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    ::close(s);
    return port;
}

// Readiness is a plain TCP connect, closed at once without a word of MQTT or TLS, so the same test
// serves both kinds of listener.
bool accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

std::string shellQuoted(const std::string &s) {
    return "'" + s + "'";
}

}  // namespace

bool MosquittoBroker::available() {
    return ::access(mosquitto, X_OK) == 0 && ::access(mosquittoPasswd, X_OK) == 0;
}

// mkdir() makes one level only, so the folder itself must exist beforehand. A failing
// mosquitto_passwd or openssl ends the construction with an exception.
MosquittoBroker::MosquittoBroker(std::string folder, const std::vector<User> &users, bool useTls)
    : dir(std::move(folder)), tls(useTls) {
    ::mkdir((dir + "/db").c_str(), 0700);
    const std::string passwd = dir + "/passwd";
    // Without its -c option mosquitto_passwd updates an existing file, so an empty one must be
    // there before the first user is added.
    writeFile(passwd, "");
    ::chmod(passwd.c_str(), 0600);
    for (const User &u : users) {
        const std::string cmd = std::string(mosquittoPasswd) + " -b " + shellQuoted(passwd) + " " + u.name +
                                " " + shellQuoted(u.password);
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("mosquitto_passwd failed");
    }
    // %u is the name the client logged in with: s01 may write lumiro/s01/beat but nothing under
    // lumiro/s02. The topic line belongs to the user named above it, while the pattern line
    // applies to all users.
    writeFile(dir + "/acl",
              "# The lab reads every station; a station writes under its own topic and reads nothing.\n"
              "user lab\ntopic read lumiro/#\n\npattern write lumiro/%u/#\n");
    if (tls) {
        const std::string d = shellQuoted(dir);
        // Joined by &&, so the first step that fails fails the whole command, and the subshell
        // gathers the output of all steps in openssl.log. The CA signs itself, then signs the
        // server's request. The address goes into subjectAltName because clients look for an IP
        // address there, and it has to match the one in url().
        const std::string cmd =
            "(cd " + d +
            " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=lumiro-test-ca -keyout ca.key "
            "-out ca.pem"
            " && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr"
            " && printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext"
            " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
            " -extfile san.ext -out server.pem) >" +
            shellQuoted(dir + "/openssl.log") + " 2>&1";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl failed");
    }
}

// Written anew for each attempt, as the port may have changed. The stream closes on return, so the
// file is complete before start() launches the broker. The autosave interval of one second is what
// lets savedSince() succeed while the broker runs on.
void MosquittoBroker::writeConfig() const {
    std::ofstream c(dir + "/mosquitto.conf");
    const passwd *me = ::getpwuid(::geteuid());
    // Started as root it would become the user "mosquitto", who cannot read the scratch folder.
    if (me != nullptr) c << "user " << me->pw_name << "\n";
    c << "listener " << listenPort << " 127.0.0.1\n"
      << "allow_anonymous false\n"
      << "password_file " << dir << "/passwd\n"
      << "acl_file " << dir << "/acl\n"
      << "persistence true\n"
      << "persistence_location " << dir << "/db/\n"
      << "autosave_interval 1\n"
      << "max_queued_messages 1000000\n"
      << "log_type all\n"
      << "log_dest file " << dir << "/mosquitto.log\n";
    if (tls) {
        c << "cafile " << dir << "/ca.pem\n"
          << "certfile " << dir << "/server.pem\n"
          << "keyfile " << dir << "/server.key\n"
          << "tls_version tlsv1.2\n";
    }
}

std::string MosquittoBroker::log() const {
    return "mosquitto.log:\n" + readFile(dir + "/mosquitto.log");
}

// Makes up to five attempts of up to 20 seconds each. A broker that exits early ends its wait at
// once through running(). Go by the return value: why may still hold the text of a failed attempt
// when a later one succeeded.
bool MosquittoBroker::start(std::string &why) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The port is chosen once it worked: stations reconnect to the same address after a
        // restart. Before that, a port another program took meanwhile is given up for another.
        if (listenPort == 0) listenPort = freePort();
        writeConfig();
        process = std::make_unique<ChildProcess>(mosquitto, dir, std::map<std::string, std::string>{},
                                                 std::vector<std::string>{"-c", dir + "/mosquitto.conf"});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline && process->running()) {
            if (accepts(listenPort)) {
                started = true;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Has to come before reset(), which gives up the process that err() reads from.
        why = readFile(dir + "/mosquitto.log") + process->err();
        process.reset();
        // Once a start has worked, the port stays even if a restart fails, and the remaining
        // attempts try the same one again.
        if (!started) listenPort = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

void MosquittoBroker::kill() {
    if (process) process->kill();
    process.reset();
}

// Does nothing when no process is held. The wait of up to 20 seconds gives the broker time to save
// before the process is given up.
void MosquittoBroker::stop() {
    if (!process) return;
    process->signal(SIGTERM);
    process->waitExit(std::chrono::seconds(20));
    process.reset();
}

// The wait is timed on the steady clock, but the file's time is compared on the system clock, the
// one since comes from. A database not yet there just means waiting on. With a timeout of zero the
// file is not looked at and the answer is false.
bool MosquittoBroker::savedSince(std::chrono::system_clock::time_point since,
                                 std::chrono::milliseconds timeout) const {
    const std::string db = dir + "/db/mosquitto.db";
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        struct stat st {};
        if (::stat(db.c_str(), &st) == 0) {
            const auto written = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
            if (written > since) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string MosquittoBroker::url() const {
    return std::string(tls ? "mqtts" : "mqtt") + "://127.0.0.1:" + std::to_string(listenPort);
}

std::string MosquittoBroker::credentials(const std::string &user, const std::string &password) const {
    std::string path = dir + "/" + user + ".cred";
    writeFile(path, "username=" + user + "\npassword=" + password + "\n");
    ::chmod(path.c_str(), 0600);
    return path;
}
