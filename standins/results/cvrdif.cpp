// Stand-in of the simulator's results library: hands out the result groups of the running stand-in
// simulator, read over its socket, in the records of the real library. Each connection owns the group list,
// the vector info lists and the data it handed out; data lives until destroyData, the lists until the next
// request of their kind or the end of the connection.
#include "standins/results/ResultsRecords.h"
#include "standins/simulator/Channel.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

namespace corvane::standin {
namespace {

struct TConnection {
    std::unique_ptr<TGroupListRecord> Groups;
    std::map<std::string, std::unique_ptr<TVectorInfoListRecord>> Infos; // by group
    std::map<const unsigned char*, std::unique_ptr<TVectorDataRecord>> Data;
};

std::map<srd::Handle, TConnection>& Connections() {
    static std::map<srd::Handle, TConnection> connections;
    return connections;
}

TConnection* Find(srd::Handle handle) {
    const auto found = Connections().find(handle);
    return found == Connections().end() ? nullptr : &found->second;
}

// The reply of the simulator split into its first line and the rest, or the library's error code.
struct TReply {
    int Code = srd::kOk;
    std::string_view Header; // after "OK "
    std::string_view Body;
};

TReply Parse(const std::optional<std::string>& reply) {
    if (!reply) return {srd::kConnectionClosed, {}, {}};
    const std::string_view text = *reply;
    const std::size_t end = text.find('\n');
    // The simulator closed the connection before its answer was complete.
    if (end == std::string_view::npos) return {srd::kConnectionClosed, {}, {}};
    const std::string_view line = text.substr(0, end);
    if (line.starts_with("OK ")) return {srd::kOk, line.substr(3), text.substr(end + 1)};
    int code = srd::kUnexpectedReply;
    if (line.starts_with("ERROR ")) std::from_chars(line.data() + 6, line.data() + line.size(), code);
    return {code == srd::kOk ? srd::kUnexpectedReply : code, {}, {}};
}

TReply Request(const std::string& request, std::optional<std::string>& reply) {
    try {
        reply = SendRequest(GetStandInPaths().socket, request);
    } catch (const std::exception&) {
        reply.reset(); // no private directory to find a simulator in; nothing may leave the library raised
    }
    return Parse(reply);
}

// The lines after the first, n of them; none when the answer holds fewer.
std::optional<std::vector<std::string_view>> Lines(const TReply& reply) {
    long count = -1;
    std::from_chars(reply.Header.data(), reply.Header.data() + reply.Header.size(), count);
    if (count < 0) return std::nullopt;
    std::vector<std::string_view> lines;
    std::string_view body = reply.Body;
    for (long i = 0; i < count; ++i) {
        const std::size_t end = body.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        lines.push_back(body.substr(0, end));
        body.remove_prefix(end + 1);
    }
    return lines;
}

// "<x index>\t<has x>\t<physical type>\t<data type>\t<points>\t<name>": the name runs to the end of the line.
bool AddVectorInfo(TVectorInfoListRecord& list, std::string_view line) {
    std::string_view fields[5];
    for (std::string_view& field : fields) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return false;
        field = line.substr(0, tab);
        line.remove_prefix(tab + 1);
    }
    std::int32_t xIndex = 0;
    if (std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), xIndex).ec != std::errc())
        return false;
    list.Add(line, xIndex, fields[1] == "1", fields[2]);
    return true;
}

int OpenConnection(void*, srd::Handle* handle) {
    if (!handle) return srd::kBadArgs;
    std::optional<std::string> reply;
    if (const int code = Request("Groups", reply).Code; code != srd::kOk) return code;
    static srd::Handle next = 0;
    if (++next == 0) ++next;
    Connections()[next];
    *handle = next;
    return srd::kOk;
}

int CloseConnection(srd::Handle handle) {
    return Connections().erase(handle) ? srd::kOk : srd::kBadHandle;
}

int GetGroupNames(srd::Handle handle, const srd::GroupList** groups) {
    TConnection* connection = Find(handle);
    if (!connection) return srd::kBadHandle;
    if (!groups) return srd::kBadArgs;
    std::optional<std::string> reply;
    const TReply parsed = Request("Groups", reply);
    if (parsed.Code != srd::kOk) return parsed.Code;
    const auto lines = Lines(parsed);
    if (!lines) return srd::kUnexpectedReply;
    connection->Groups =
        std::make_unique<TGroupListRecord>(std::vector<std::string>(lines->begin(), lines->end()));
    *groups = connection->Groups->Get();
    return srd::kOk;
}

int GetVectorInfo(srd::Handle handle, const char* group, const char* vector, const srd::Options*,
                  const srd::VectorInfoList** infos) {
    TConnection* connection = Find(handle);
    if (!connection) return srd::kBadHandle;
    if (!group || !infos) return srd::kBadArgs;
    std::optional<std::string> reply;
    const TReply parsed = Request("Vectors " + std::string(group), reply);
    if (parsed.Code != srd::kOk) return parsed.Code;
    const auto lines = Lines(parsed);
    if (!lines) return srd::kUnexpectedReply;
    auto list = std::make_unique<TVectorInfoListRecord>();
    bool found = !vector;
    for (const std::string_view line : *lines) {
        if (vector && line.substr(line.rfind('\t') + 1) != vector) continue;
        if (!AddVectorInfo(*list, line)) return srd::kUnexpectedReply;
        found = true;
    }
    if (!found) return srd::kNoVec;
    *infos = list->Get();
    connection->Infos[group] = std::move(list);
    return srd::kOk;
}

// A connection to the running simulator for one request.
class TSocket {
public:
    explicit TSocket(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        descriptor_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor_ >= 0 &&
            ::connect(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(descriptor_);
            descriptor_ = -1;
        }
    }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    ~TSocket() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    bool Send(const std::string& text) const {
        return descriptor_ >= 0 && ::send(descriptor_, text.data(), text.size(), MSG_NOSIGNAL) ==
                                       static_cast<ssize_t>(text.size());
    }
    ssize_t Receive(char* into, std::size_t size) const {
        ssize_t count = -1;
        do count = ::recv(descriptor_, into, size, 0);
        while (count < 0 && errno == EINTR);
        return count;
    }

private:
    int descriptor_ = -1;
};

// "Data <group>\t<vector>": the answer "OK <points> <data type>\n" and the values, read straight into a
// buffer of the announced size; or the library's error code.
int ReceiveData(const std::string& request, std::int32_t& points, std::int32_t& dataType,
                TValueBuffer& values) {
    const TSocket socket(GetStandInPaths().socket);
    if (!socket.Send(request + "\n")) return srd::kConnectionClosed;
    std::string head;
    std::size_t end = std::string::npos;
    char chunk[4096];
    while (end == std::string::npos) {
        const ssize_t count = socket.Receive(chunk, sizeof chunk);
        if (count <= 0) return srd::kConnectionClosed;
        head.append(chunk, static_cast<std::size_t>(count));
        end = head.find('\n');
    }
    const std::optional<std::string> answer = head.substr(0, end + 1); // the reply's parts point into it
    const TReply parsed = Parse(answer);
    if (parsed.Code != srd::kOk) return parsed.Code;
    std::istringstream header{std::string(parsed.Header)};
    if (!(header >> points >> dataType) || points < 0 ||
        (dataType != srd::kRealData && dataType != srd::kComplexData))
        return srd::kUnexpectedDataType;
    const std::size_t bytes =
        static_cast<std::size_t>(points) * (dataType == srd::kComplexData ? 2 : 1) * sizeof(double);
    const std::string_view first = std::string_view(head).substr(end + 1);
    if (first.size() > bytes) return srd::kUnexpectedReply;
    try {
        values = TValueBuffer(bytes);
    } catch (const std::bad_alloc&) {
        return srd::kAllocFail; // nothing may be thrown across the library's interface
    }
    std::memcpy(values.Data(), first.data(), first.size());
    std::size_t used = first.size();
    while (true) {
        const ssize_t count =
            used < bytes ? socket.Receive(values.Data() + used, bytes - used) : socket.Receive(chunk, 1);
        if (count < 0) return srd::kConnectionClosed;
        if (count == 0) break;
        if (used == bytes) return srd::kUnexpectedReply; // more bytes than announced
        used += static_cast<std::size_t>(count);
    }
    // Fewer bytes than announced: the simulator went away during the transfer.
    return used == bytes ? srd::kOk : srd::kConnectionClosed;
}

// For tests of a simulator that dies or a user who stops while results load: with
// CORVANE_STANDIN_RESULTS_DELAY_MS=N every vector's data is asked for N ms after a line on standard error
// says so.
void DelayWhenAsked(const char* group, const char* vector) {
    const char* setting = std::getenv("CORVANE_STANDIN_RESULTS_DELAY_MS");
    int milliseconds = 0;
    if (!setting ||
        std::from_chars(setting, setting + std::strlen(setting), milliseconds).ec != std::errc() ||
        milliseconds <= 0)
        return;
    std::fprintf(stderr, "cvrdif stand-in: the data of %s %s in %d ms\n", group, vector, milliseconds);
    std::fflush(stderr);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int GetVectorData(srd::Handle handle, const char* group, const char* vector, const srd::Options*,
                  const unsigned char** data) {
    TConnection* connection = Find(handle);
    if (!connection) return srd::kBadHandle;
    if (!group || !vector || !data) return srd::kBadArgs;
    DelayWhenAsked(group, vector);
    std::int32_t points = -1;
    std::int32_t dataType = -1;
    TValueBuffer values;
    if (const int code = ReceiveData("Data " + std::string(group) + "\t" + vector, points, dataType, values))
        return code;
    auto record = std::make_unique<TVectorDataRecord>(std::move(values), points, dataType);
    *data = record->Get();
    connection->Data[*data] = std::move(record);
    return srd::kOk;
}

int DestroyData(srd::Handle handle, const unsigned char* data) {
    TConnection* connection = Find(handle);
    if (!connection) return srd::kBadHandle;
    return connection->Data.erase(data) ? srd::kOk : srd::kBadVectorData;
}

// The entries the plug-in never calls.
int NotProvided() {
    return srd::kBadCommand;
}

} // namespace
} // namespace corvane::standin

extern "C" __attribute__((visibility("default"))) int
srd_InitialiseInterface(corvane::srd::FunctionTable* table, const std::int32_t* version,
                        const std::int32_t*) {
    using namespace corvane;
    if (!table || !version) return srd::kBadArgs;
    if (*version != srd::kInterfaceVersion) return srd::kBadVersion;
    for (void*& entry : table->Entries) entry = reinterpret_cast<void*>(&standin::NotProvided);
    table->Entries[srd::kOpenConnection] = reinterpret_cast<void*>(&standin::OpenConnection);
    table->Entries[srd::kCloseConnection] = reinterpret_cast<void*>(&standin::CloseConnection);
    table->Entries[srd::kGetGroupNames] = reinterpret_cast<void*>(&standin::GetGroupNames);
    table->Entries[srd::kGetVectorInfo] = reinterpret_cast<void*>(&standin::GetVectorInfo);
    table->Entries[srd::kGetVectorData] = reinterpret_cast<void*>(&standin::GetVectorData);
    table->Entries[srd::kDestroyData] = reinterpret_cast<void*>(&standin::DestroyData);
    return srd::kOk;
}
