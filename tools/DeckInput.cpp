#include "tools/DeckInput.h"

#include "platform/Memory.h"
#include "support/Utf16.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace corvane::tools {
namespace {

enum class TEncoding { Utf8, Utf16Le, Utf16Be };

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

// Takes the input chunk by chunk. UTF-8 and 8-bit text are the converters' text as they stand (the 16-bit
// text of the host interface gives the same bytes back); UTF-16 is recoded.
class TDeckDecoder {
public:
    explicit TDeckDecoder(std::string shownName) : shownName_(std::move(shownName)) {}

    void Add(std::string_view chunk) {
        if (!first_) return Decode(chunk);
        start_.append(chunk);
        if (start_.size() >= 3) TakeStart(); // else the byte-order mark may not be complete yet
    }
    std::string Finish() {
        if (first_) TakeStart();
        if (encoding_ != TEncoding::Utf8) {
            // A lone last byte cannot be a UTF-16 unit: it is shown as the replacement character.
            if (oddByte_) units_ += u'\uFFFD';
            text_ += WideToUtf8(units_);
        }
        return std::move(text_);
    }
    void Reserve(std::size_t bytes) {
        text_.reserve(bytes);
        platform::AdviseLargePages(text_.data(), text_.capacity());
    }

private:
    void TakeStart() {
        first_ = false;
        const std::string_view start(start_);
        std::size_t markSize = 0;
        if (start.starts_with("\xEF\xBB\xBF")) {
            markSize = 3;
        } else if (start.starts_with("\xFF\xFE")) {
            encoding_ = TEncoding::Utf16Le, markSize = 2;
        } else if (start.starts_with("\xFE\xFF")) {
            encoding_ = TEncoding::Utf16Be, markSize = 2;
        }
        offset_ = markSize;
        Decode(start.substr(markSize));
        std::string().swap(start_);
    }

    void Decode(std::string_view bytes) {
        if (encoding_ == TEncoding::Utf8) {
            if (const void* nul = std::memchr(bytes.data(), '\0', bytes.size())) {
                const auto at =
                    offset_ + static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data());
                throw EInput{shownName_ + " is not a text deck (NUL byte at offset " + std::to_string(at) +
                             ")"};
            }
            text_.append(bytes);
        } else {
            DecodeUtf16(bytes);
        }
        offset_ += bytes.size();
    }

    void DecodeUtf16(std::string_view bytes) {
        const bool bigEndian = encoding_ == TEncoding::Utf16Be;
        for (const char byte : bytes) {
            if (!oddByte_) {
                oddByte_ = byte;
                continue;
            }
            const auto a = static_cast<unsigned char>(*oddByte_);
            const auto b = static_cast<unsigned char>(byte);
            units_ += static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
            oddByte_.reset();
        }
        // A high surrogate waits for the unit that may complete it.
        const std::size_t ready =
            !units_.empty() && IsHighSurrogate(units_.back()) ? units_.size() - 1 : units_.size();
        text_ += WideToUtf8(std::u16string_view(units_).substr(0, ready));
        units_.erase(0, ready);
    }

    std::string shownName_;
    bool first_ = true;
    std::string start_; // the first bytes, until the byte-order mark is known
    TEncoding encoding_ = TEncoding::Utf8;
    std::size_t offset_ = 0;      // offset in the input of the next byte decoded
    std::optional<char> oddByte_; // UTF-16: the first byte of a unit
    std::u16string units_;        // UTF-16: units not recoded yet
    std::string text_;
};

// Closes a descriptor of our own at the end of the read.
class TDescriptor {
public:
    explicit TDescriptor(int fd) : fd_(fd) {}
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    ~TDescriptor() {
        if (fd_ > STDIN_FILENO) ::close(fd_);
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

std::string ErrorText() {
    return std::strerror(errno);
}

// What kind of file a refused input is, for its message; none for the kinds read.
std::optional<std::string_view> RefusedKind(int fd, const struct stat& status, bool standardInput) {
    if (S_ISREG(status.st_mode)) return std::nullopt;
    if (S_ISDIR(status.st_mode)) return "a directory";
    if (standardInput && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) return std::nullopt;
    if (S_ISFIFO(status.st_mode)) return "a FIFO";
    if (::isatty(fd) == 1) return "a terminal";
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "a device";
    return "a special file";
}

std::string TooLarge(const std::string& shownName, std::uint64_t maxBytes) {
    return shownName + " is larger than " + SizeText(maxBytes) + " (--max-deck-size raises the limit)";
}

} // namespace

std::string ReadDeck(const TDeckSource& source, std::uint64_t maxBytes) {
    const std::string shownName = source.ShownName();
    // Opened without waiting: a FIFO would otherwise block the open until some writer comes.
    const TDescriptor input(source.File
                                ? ::open(source.File->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                                : STDIN_FILENO);
    if (input.Get() < 0) throw EInput{"cannot open " + shownName + ": " + ErrorText()};
    struct stat status {};
    if (::fstat(input.Get(), &status) != 0) throw EInput{"cannot read " + shownName + ": " + ErrorText()};
    if (const auto kind = RefusedKind(input.Get(), status, !source.File))
        throw EInput{shownName + " is " + std::string(*kind) + ", not a deck file"};
    if (source.File) ::fcntl(input.Get(), F_SETFL, ::fcntl(input.Get(), F_GETFL) & ~O_NONBLOCK);
    TDeckDecoder decoder(shownName);
    if (S_ISREG(status.st_mode)) {
        if (static_cast<std::uint64_t>(status.st_size) > maxBytes)
            throw EInput{TooLarge(shownName, maxBytes)};
        decoder.Reserve(static_cast<std::size_t>(status.st_size));
    }
    std::vector<char> buffer(1 << 16);
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(input.Get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw EInput{"cannot read " + shownName + ": " + ErrorText()};
        if (got == 0) break;
        total += static_cast<std::uint64_t>(got);
        // A file that grows while it is read, or a pipe, is held to the limit as well.
        if (total > maxBytes) throw EInput{TooLarge(shownName, maxBytes)};
        decoder.Add(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    return decoder.Finish();
}

std::string SizeText(std::uint64_t bytes) {
    constexpr std::pair<std::uint64_t, std::string_view> kUnits[] = {
        {1ull << 30, " GB"}, {1ull << 20, " MB"}, {1ull << 10, " kB"}};
    for (const auto& [unit, name] : kUnits)
        if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes / unit) + std::string(name);
    return std::to_string(bytes) + " bytes";
}

std::optional<std::uint64_t> ParseSize(std::string_view text) {
    constexpr std::pair<char, int> kSuffixes[] = {{'k', 10}, {'K', 10}, {'M', 20}, {'G', 30}};
    int shift = 0;
    for (const auto& [suffix, bits] : kSuffixes)
        if (!text.empty() && text.back() == suffix) {
            shift = bits;
            text.remove_suffix(1);
            break;
        }
    if (text.empty() || text.size() > 12) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > (UINT64_MAX >> shift)) return std::nullopt;
    return value << shift;
}

} // namespace corvane::tools
