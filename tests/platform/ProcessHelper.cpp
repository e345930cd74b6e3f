// A small child program for the process tests. It carries out its arguments in order:
//   write TEXT     write TEXT to standard output; \r \n \\ and \xNN are escapes
//   error TEXT     the same to standard error
//   repeat N MS TEXT   write TEXT N times, MS milliseconds apart
//   sleep MS       wait
//   env NAME       write the variable's value, or <unset>, and CR LF
//   cwd            write the current directory and CR LF
//   args           write every remaining argument as [argument] CR LF and stop
//   touch PATH     create an empty file
//   exit CODE      end with that exit code
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

std::string Unescape(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes += text[i];
            continue;
        }
        const char kind = text[++i];
        if (kind == 'r')
            bytes += '\r';
        else if (kind == 'n')
            bytes += '\n';
        else if (kind == 'x' && i + 2 < text.size()) {
            bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            bytes += kind;
    }
    return bytes;
}

void Write(std::FILE* stream, const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}

void Sleep(const std::string& milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(milliseconds)));
}

} // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    for (int i = 1; i < argc; ++i) {
        const std::string command = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (command == "write")
            Write(stdout, Unescape(next()));
        else if (command == "error")
            Write(stderr, Unescape(next()));
        else if (command == "repeat") {
            const int count = std::stoi(next());
            const std::string pause = next();
            const std::string text = Unescape(next());
            for (int n = 0; n < count; ++n) {
                Write(stdout, text);
                Sleep(pause);
            }
        } else if (command == "sleep")
            Sleep(next());
        else if (command == "wait") {
            // Until the file exists; a minute at most, so that a forgotten helper ends by itself.
            const std::string file = next();
            for (int n = 0; n < 6000 && !std::filesystem::exists(file); ++n) Sleep("10");
        } else if (command == "env") {
            const char* value = std::getenv(next().c_str());
            Write(stdout, std::string(value ? value : "<unset>") + "\r\n");
        } else if (command == "cwd")
            Write(stdout, std::filesystem::current_path().string() + "\r\n");
        else if (command == "args") {
            while (i + 1 < argc) Write(stdout, "[" + std::string(argv[++i]) + "]\r\n");
        } else if (command == "touch")
            std::ofstream(next()).flush();
        else if (command == "exit")
            return std::stoi(next());
        else
            return 99;
    }
    return 0;
}
