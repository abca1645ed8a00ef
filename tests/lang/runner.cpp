// Runs a language test file through the real kesto console and checks its
// expectations.
//
// The file is fed to `kesto` on standard input, so each input (a line, or
// several while brackets are open) is evaluated as if typed at the prompt.
// An input that ends with `; expect: TEXT` must print TEXT as the first
// line of its output: "== 3" for a shown result, the text a print writes,
// or the first line of an error report.
//
// A file that begins with a script header ("KESTO [...]") is run as a script
// instead (`kesto -cs FILE`, from the file's directory), and its output
// lines must be exactly the `; expect:` texts of the file, in order.
//
// With --torture, the console file runs after `recycle/torture`: a
// collection before every allocation flushes out values left unguarded.
//
//   kesto_lang_runner [--torture] path/to/kesto path/to/test.k

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// How many brackets, parens and braces are still open (as the console
// counts them to decide whether to read another line).
int open_levels(const std::string& text) {
    int depth = 0, braces = 0;
    bool quote = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == '^') ++i;
            else if (c == '"' || c == '\n') quote = false;
            continue;
        }
        if (braces) {
            if (c == '^') ++i;
            else if (c == '{') ++braces;
            else if (c == '}') --braces;
            continue;
        }
        if (c == ';') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '"') {
            quote = true;
        } else if (c == '{') {
            braces = 1;
        } else if (c == '[' || c == '(') {
            ++depth;
        } else if (c == ']' || c == ')') {
            --depth;
        }
    }
    return (depth > 0 ? depth : 0) + braces;
}

struct Input {
    int line;          // where it starts
    std::string text;  // all its lines
};

std::vector<Input> split_inputs(const std::string& source) {
    std::vector<Input> inputs;
    std::istringstream in(source);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        Input input{number, line};
        while (open_levels(input.text) > 0 && std::getline(in, line)) {
            ++number;
            input.text += "\n" + line;
        }
        inputs.push_back(input);
    }
    return inputs;
}

std::string run(const std::string& kesto, const std::string& file) {
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" + kesto + "' < '" + file + "' 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

std::string first_line(const std::string& s) {
    std::string line = s.substr(0, s.find('\n'));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

}  // namespace

bool is_script(const std::string& source) {
    size_t i = source.find_first_not_of(" \t\r\n");
    if (i == std::string::npos || source.size() < i + 5) return false;
    std::string word = source.substr(i, 5);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word == "kesto";
}

int run_script_file(const std::string& kesto, const std::string& file, const std::string& source) {
    std::vector<std::string> expected;
    std::istringstream lines(source);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t mark = line.rfind("; expect:");
        if (mark == std::string::npos) continue;
        std::string e = line.substr(mark + 9);
        while (!e.empty() && e.front() == ' ') e.erase(0, 1);
        while (!e.empty() && e.back() == ' ') e.pop_back();
        expected.push_back(e);
    }
    const size_t slash = file.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : file.substr(0, slash);
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    const std::string command =
        "cd '" + dir + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" + kesto + "' -cs '" + name + "' </dev/null 2>&1";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (p) pclose(p);
    std::vector<std::string> got;
    std::istringstream out_lines(out);
    while (std::getline(out_lines, line)) got.push_back(first_line(line));
    int failed = 0;
    for (size_t i = 0; i < expected.size() || i < got.size(); ++i) {
        const std::string e = i < expected.size() ? expected[i] : "(nothing)";
        const std::string g = i < got.size() ? got[i] : "(nothing)";
        if (e != g) {
            ++failed;
            std::cerr << file << ": output line " << i + 1 << ": expected: " << e << "\n"
                      << std::string(file.size() + 2, ' ') << "got:      " << g << "\n";
        }
    }
    if (expected.empty()) {
        std::cerr << file << ": no expectations\n";
        return 1;
    }
    std::cout << file << ": " << expected.size() << " output lines checked\n";
    return failed ? 1 : 0;
}

int main(int argc, char** argv) {
    bool torture = false;
    if (argc == 4 && std::string(argv[1]) == "--torture") {
        torture = true;
        ++argv;
        --argc;
    }
    if (argc != 3) {
        std::cerr << "usage: kesto_lang_runner [--torture] KESTO FILE\n";
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (is_script(buffer.str())) {
        char* kesto = realpath(argv[1], nullptr);  // the script runs from its own directory
        const int status = run_script_file(kesto ? kesto : argv[1], argv[2], buffer.str());
        std::free(kesto);
        return status;
    }
    const std::vector<Input> inputs = split_inputs(buffer.str());

    // Every run gets a directory of its own, named by `test-dir`, for
    // tests that write files: the plain and torture runs of one file go at
    // the same time. With --torture the file runs after `recycle/torture`.
    char scratch[] = "/tmp/kesto-lang-XXXXXX";
    if (!mkdtemp(scratch)) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string fed = std::string(scratch) + "/input.k";
    size_t prelude = 1;
    {
        std::ofstream out(fed, std::ios::binary);
        out << "test-dir: %" << scratch << "/\n";
        if (torture) {
            out << "recycle/torture\n";
            ++prelude;
        }
        out << buffer.str();
    }
    const std::string output = run(argv[1], fed);
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    // Output of input i lies between the i-th and the next prompt.
    std::vector<std::string> chunks;
    const std::string prompt = ">> ";
    size_t at = output.find(prompt);
    while (at != std::string::npos) {
        const size_t from = at + prompt.size();
        const size_t next = output.find(prompt, from);
        chunks.push_back(output.substr(from, next == std::string::npos ? std::string::npos : next - from));
        at = next;
    }

    chunks.erase(chunks.begin(), chunks.begin() + static_cast<std::ptrdiff_t>(std::min(prelude, chunks.size())));
    int checked = 0, failed = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& text = inputs[i].text;
        const size_t mark = text.rfind("; expect:");
        if (mark == std::string::npos) continue;
        std::string expected = text.substr(mark + 9);
        expected = expected.substr(0, expected.find('\n'));
        while (!expected.empty() && expected.front() == ' ') expected.erase(0, 1);
        while (!expected.empty() && expected.back() == ' ') expected.pop_back();
        const std::string got = i < chunks.size() ? first_line(chunks[i]) : "(no output: the program ended)";
        ++checked;
        if (got != expected) {
            ++failed;
            std::cerr << argv[2] << ":" << inputs[i].line << ": expected: " << expected << "\n"
                      << std::string(std::string(argv[2]).size() + 6, ' ') << "got:      " << got << "\n";
        }
    }
    if (checked == 0) {
        std::cerr << argv[2] << ": no expectations\n";
        return 1;
    }
    std::cout << argv[2] << ": " << checked - failed << " of " << checked << " expectations met\n";
    return failed ? 1 : 0;
}
