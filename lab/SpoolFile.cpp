/*
 * Keeps keyed messages in an append-only file, with a copy of the live ones in memory. Opening
 * replays the records into live and cuts off a damaged tail; after that, lookups use memory alone,
 * while put() and remove() add records. Removals wait in memory until the next put, a flush or a
 * rewrite, and the file is rewritten when dead records take up too much of it. The public methods
 * take the guard, and the private helpers they call rely on it being held. size_ is the length of
 * the whole records on file, which is where a failed write is cut back to.
 */
#include "lab/SpoolFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "tickio/Diagnostic.h"

namespace {

// The file starts with this; a record is its head, the key, then the data.
constexpr char magic[8] = {'L', 'M', 'S', 'P', 'O', 'O', 'L', '1'};
constexpr char opPut = 'P';
constexpr char opRemove = 'R';

// op, 3 bytes unused, key length, data length, check of all the rest; in the machine's own order
// (a spool never leaves the station that wrote it).
struct RecordHead {
    char op;
    char unused[3];
    uint32_t keyLength;
    uint32_t dataLength;
    uint32_t check;
};
static_assert(sizeof(RecordHead) == 16, "a record's head is 16 bytes on every target");

// append() refuses a longer key, and read() takes a head that claims one as damage.
constexpr uint32_t maxKey = 1024;
constexpr uint32_t maxData = 64U << 20;
// The file is rewritten once it holds this much more than its live records (times two).
constexpr uint64_t slack = 64U << 10;

// FNV-1a, 32 bits: enough to know a torn or foreign record from a whole one.
uint32_t fnv(uint32_t h, std::string_view bytes) {
    // The hash so far comes in as h, so pieces hashed one after another give the same result as
    // their bytes joined.
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619U;
    }
    return h;
}

uint32_t checkOf(const RecordHead &head, std::string_view key, const std::vector<std::string_view> &parts) {
    // Covers the 12 bytes before check, the unused ones included, so these must be zero and not
    // left unset. Parts "ab" and "c" give the same check as the "abc" that read() sees.
    const std::string_view fixed(reinterpret_cast<const char *>(&head), offsetof(RecordHead, check));
    uint32_t h = fnv(fnv(2166136261U, fixed), key);
    for (const auto part : parts) h = fnv(h, part);
    return h;
}

uint64_t recordBytes(std::size_t key, std::size_t data) {
    return sizeof(RecordHead) + key + data;
}

std::string reasonOf(int errnum) {
    const char *text = diagnostic::errorText(errnum);
    return text != nullptr ? text : "error " + std::to_string(errnum);
}

// Writes every byte of iov, going on after a short write.
bool writeAll(int fd, std::vector<iovec> iov) {
    std::size_t first = 0;
    while (first < iov.size()) {
        const ssize_t n = ::writev(fd, &iov[first], static_cast<int>(iov.size() - first));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Steps over the buffers written in full, then moves the start of the one cut short. With
        // buffers of 16, 5 and 100 bytes and n = 30, the third goes on at byte 9 with 91 left.
        auto left = static_cast<std::size_t>(n);
        while (first < iov.size() && left >= iov[first].iov_len) left -= iov[first++].iov_len;
        if (first < iov.size()) {
            iov[first].iov_base = static_cast<char *>(iov[first].iov_base) + left;
            iov[first].iov_len -= left;
        }
    }
    return true;
}

// The result only points at head, key and parts, so they must outlive the write. The casts are
// there because iovec has no const form; writev() only reads.
std::vector<iovec> recordIov(RecordHead &head, const std::string &key,
                             const std::vector<std::string_view> &parts) {
    std::vector<iovec> iov;
    iov.reserve(parts.size() + 2);
    iov.push_back({&head, sizeof head});
    iov.push_back({const_cast<char *>(key.data()), key.size()});
    for (const auto part : parts) {
        if (!part.empty()) iov.push_back({const_cast<char *>(part.data()), part.size()});
    }
    return iov;
}

RecordHead headOf(char op, const std::string &key, const std::vector<std::string_view> &parts) {
    RecordHead head{};
    head.op = op;
    head.keyLength = static_cast<uint32_t>(key.size());
    uint64_t data = 0;
    for (const auto part : parts) data += part.size();
    head.dataLength = static_cast<uint32_t>(data);
    // Comes last, as the check covers the fields set above.
    head.check = checkOf(head, key, parts);
    return head;
}

}  // namespace

// O_APPEND puts each write at the file's current end, so after a truncation the next record
// follows the last whole one.
SpoolFile::SpoolFile(std::string path)
    : filePath(std::move(path)),
      fd(::open(filePath.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600)) {
    if (!fd.valid()) fail("open", errno);
    read();
}

void SpoolFile::fail(const std::string &call, int errnum) const {
    throw std::runtime_error(call + " " + filePath + ": " + reasonOf(errnum));
}

void SpoolFile::read() {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail("stat", errno);
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd.get(), &bytes[got], bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("read", errno);
        // The file may have become shorter since fstat(); what was read is then all there is.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    if (bytes.empty()) {
        if (!writeAll(fd.get(), {{const_cast<char *>(magic), sizeof magic}})) fail("write", errno);
        size_ = sizeof magic;
        return;
    }
    if (bytes.size() < sizeof magic || std::memcmp(bytes.data(), magic, sizeof magic) != 0) {
        throw std::runtime_error("spool " + filePath + ": not a spool of ours");
    }
    std::size_t at = sizeof magic;
    // Replays records in the order written, so the last one for a key wins. It stops at the first
    // that is cut short or fails its check: with its lengths in doubt, the start of the next
    // cannot be known.
    while (at + sizeof(RecordHead) <= bytes.size()) {
        RecordHead head{};
        std::memcpy(&head, &bytes[at], sizeof head);
        if ((head.op != opPut && head.op != opRemove) || head.keyLength > maxKey ||
            head.dataLength > maxData || at + recordBytes(head.keyLength, head.dataLength) > bytes.size()) {
            break;
        }
        const std::string key = bytes.substr(at + sizeof head, head.keyLength);
        const std::string_view data(&bytes[at + sizeof head + head.keyLength], head.dataLength);
        if (checkOf(head, key, {data}) != head.check) break;
        if (head.op == opPut) {
            auto [it, added] = live.try_emplace(key);
            // The replaced record no longer counts as live. With a 4-byte key, data going from 10
            // to 30 bytes takes off 30 and adds 50.
            if (!added) liveBytes -= recordBytes(key.size(), it->second.size());
            it->second.assign(data);
            liveBytes += recordBytes(key.size(), data.size());
        } else if (auto it = live.find(key); it != live.end()) {
            liveBytes -= recordBytes(key.size(), it->second.size());
            live.erase(it);
        }
        at += recordBytes(head.keyLength, head.dataLength);
    }
    // If the last whole record ends at 180 in a file of 200 bytes, torn is 20. Without the cut,
    // new records would land behind the damage and be lost at the next replay.
    torn = bytes.size() - at;
    if (torn > 0 && ::ftruncate(fd.get(), static_cast<off_t>(at)) != 0) fail("truncate", errno);
    size_ = at;
}

void SpoolFile::append(char op, const std::string &key, const std::vector<std::string_view> &parts) {
    if (key.size() > maxKey) throw std::runtime_error("spool " + filePath + ": key too long");
    RecordHead head = headOf(op, key, parts);
    if (op == opRemove) {
        // Written with the next record: one write for both, where a station at rest would
        // otherwise write once for each acknowledgement. A removal lost to a kill only sends a
        // message twice, which the lab drops.
        removals.append(reinterpret_cast<const char *>(&head), sizeof head).append(key);
        return;
    }
    std::vector<iovec> iov = recordIov(head, key, parts);
    // Waiting removals go ahead of the new record. If a key was removed and then put again, the
    // other order would delete the new message at replay.
    if (!removals.empty()) iov.insert(iov.begin(), {removals.data(), removals.size()});
    if (!writeAll(fd.get(), iov)) {
        // Saved first, because ftruncate() may change errno. size_ and removals stay as they were,
        // so the next write carries the removals again.
        const int e = errno;
        // A part-written record would hide every one after it: cut it off.
        (void)::ftruncate(fd.get(), static_cast<off_t>(size_));
        fail("write", e);
    }
    size_ += removals.size() + recordBytes(key.size(), head.dataLength);
    removals.clear();
}

void SpoolFile::flush() {
    if (removals.empty()) return;
    if (!writeAll(fd.get(), {{removals.data(), removals.size()}})) {
        const int e = errno;
        (void)::ftruncate(fd.get(), static_cast<off_t>(size_));
        fail("write", e);
    }
    size_ += removals.size();
    removals.clear();
}

SpoolFile::~SpoolFile() {
    // An exception leaving a destructor would end the program, so a failed flush is only noted.
    try {
        const std::lock_guard<std::mutex> lock(guard);
        flush();
    } catch (const std::exception &e) {
        diagnostic::note("spool " + filePath, e.what());
    }
}

void SpoolFile::put(const std::string &key, const std::vector<std::string_view> &parts) {
    const std::lock_guard<std::mutex> lock(guard);
    // The file comes before the map: if the write throws, live and liveBytes still match what is
    // on file.
    append(opPut, key, parts);
    auto [it, added] = live.try_emplace(key);
    if (!added) liveBytes -= recordBytes(key.size(), it->second.size());
    it->second.clear();
    for (const auto part : parts) it->second.append(part);
    liveBytes += recordBytes(key.size(), it->second.size());
    compactIfWorthIt();
}

void SpoolFile::remove(const std::string &key) {
    const std::lock_guard<std::mutex> lock(guard);
    const auto it = live.find(key);
    // An unknown key adds no record, so removing twice costs nothing.
    if (it == live.end()) return;
    append(opRemove, key, {});
    liveBytes -= recordBytes(key.size(), it->second.size());
    live.erase(it);
    compactIfWorthIt();
}

void SpoolFile::clear() {
    const std::lock_guard<std::mutex> lock(guard);
    live.clear();
    liveBytes = 0;
    // With live empty this cuts the file back to its magic.
    rewrite();
}

bool SpoolFile::get(const std::string &key, std::string &data) const {
    const std::lock_guard<std::mutex> lock(guard);
    const auto it = live.find(key);
    if (it == live.end()) return false;
    data = it->second;
    return true;
}

bool SpoolFile::contains(const std::string &key) const {
    const std::lock_guard<std::mutex> lock(guard);
    return live.count(key) != 0;
}

std::vector<std::string> SpoolFile::keys() const {
    const std::lock_guard<std::mutex> lock(guard);
    std::vector<std::string> k;
    k.reserve(live.size());
    for (const auto &entry : live) k.push_back(entry.first);
    return k;
}

bool SpoolFile::next(const std::string &after, std::string &key, std::string &data) const {
    const std::lock_guard<std::mutex> lock(guard);
    // Goes by key and holds no iterator, so the map may change between calls. After "a1" comes
    // "a2", even if "a1" has been removed since.
    const auto it = after.empty() ? live.begin() : live.upper_bound(after);
    if (it == live.end()) return false;
    key = it->first;
    data = it->second;
    return true;
}

std::size_t SpoolFile::size() const {
    const std::lock_guard<std::mutex> lock(guard);
    return live.size();
}

uint64_t SpoolFile::fileBytes() const {
    const std::lock_guard<std::mutex> lock(guard);
    // Removals still waiting in memory are not counted.
    return size_;
}

void SpoolFile::compactIfWorthIt() {
    // With 10000 live bytes the limit is 8 + 20000 + 65536 = 85544. A rewrite leaves 8 +
    // liveBytes, so much must be added before the next one.
    if (size_ + removals.size() > sizeof magic + 2 * liveBytes + slack) rewrite();
}

// Called with the guard held.
void SpoolFile::rewrite() {
    removals.clear();  // what they remove is left out
    if (live.empty()) {
        // Cut back to the head alone: one call, and nothing to lose on the way.
        if (::ftruncate(fd.get(), sizeof magic) != 0) fail("truncate", errno);
        size_ = sizeof magic;
        return;
    }
    // The live records go to a new file that then takes the old one's place in one step, so a
    // station killed meanwhile finds the old file whole.
    const std::string fresh = filePath + ".new";
    // O_TRUNC empties a .new file left by a rewrite that was cut off.
    FileDescriptor out(
        ::open(fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid()) fail("open", errno);
    if (!writeAll(out.get(), {{const_cast<char *>(magic), sizeof magic}})) fail("write", errno);
    uint64_t written = sizeof magic;
    for (const auto &[key, data] : live) {
        const std::vector<std::string_view> parts{data};
        RecordHead head = headOf(opPut, key, parts);
        if (!writeAll(out.get(), recordIov(head, key, parts))) fail("write", errno);
        written += recordBytes(key.size(), data.size());
    }
    // The data must be on disc before the rename, or a power loss could leave the spool's name on
    // a file without its records.
    if (::fdatasync(out.get()) != 0) fail("sync", errno);
    if (::rename(fresh.c_str(), filePath.c_str()) != 0) fail("rename", errno);
    // The old descriptor now refers to a file without a name; appends to it would be lost.
    fd = std::move(out);
    size_ = written;
}
