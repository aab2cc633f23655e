// idlgen: writes the type support of one IDL file.
//   idlgen <file.idl> --out <dir> [--include <dir>]... [--prefix <header prefix>]
// writes <dir>/c/<base>.h, <base>_c.cxx, <base>_TypeCode.h, <base>_TypeCode.cxx and
// <dir>/cxx/<prefix>/<base>.hpp, <dir>/cxx/<base>Plugin.hpp, <base>_cxx.cxx.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "Emit.hpp"

namespace fs = std::filesystem;

namespace {

// Rewrites a file only when its text changed, so dependants are not rebuilt for nothing.
void write(const fs::path &path, const std::string &text) {
    // Needed because opening an output stream does not create missing directories. A failure
    // throws, and main reports it.
    fs::create_directories(path.parent_path());
    {
        // Binary mode on both streams keeps the comparison exact to the byte, without newline
        // translation. The enclosing block closes this reader before the same path is opened for
        // truncation.
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (old == text)
                return;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // A failed open ends up here too, since the stream stays in its failed state through the
    // output.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

int usage() {
    std::cerr << "usage: idlgen <file.idl> --out <dir> [--include <dir>]... [--prefix <path>]\n";
    // Exit status 2 marks a bad command line, as opposed to 1 for a failed generation.
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::string input, out, prefix = "qel/service";
    std::vector<std::string> includes;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An option given last, without a value, misses this branch and ends in usage because of
        // its dash. A repeated --out or --prefix replaces the earlier value, while --include adds
        // up in order.
        if ((arg == "--out" || arg == "--include" || arg == "--prefix") && i + 1 < argc) {
            std::string value = argv[++i];
            if (arg == "--out")
                out = value;
            else if (arg == "--include")
                includes.push_back(value);
            else
                prefix = value;
        } else if (!arg.empty() && arg[0] != '-' && input.empty()) {
            input = arg;
        } else {
            return usage();
        }
    }
    if (input.empty() || out.empty())
        return usage();
    try {
        // Parsing comes before the first write, so an IDL error leaves the output untouched. A
        // later failure leaves the files already written in place.
        idlgen::Model model = idlgen::parseIdl(input, includes);
        const std::string &b = model.baseName;
        fs::path c = fs::path(out) / "c", cxx = fs::path(out) / "cxx";
        write(c / (b + "_TypeCode.h"), idlgen::emitTypeCodeHeader(model));
        write(c / (b + "_TypeCode.cxx"), idlgen::emitTypeCodeSource(model));
        write(c / (b + ".h"), idlgen::emitCHeader(model));
        write(c / (b + "_c.cxx"), idlgen::emitCSource(model));
        // Only this header goes below the prefix: with --out gen and base Foo it is
        // gen/cxx/qel/service/Foo.hpp by default, beside gen/cxx/FooPlugin.hpp.
        write(cxx / prefix / (b + ".hpp"), idlgen::emitCxxHeader(model, prefix));
        write(cxx / (b + "Plugin.hpp"), idlgen::emitCxxPlugin(model, prefix));
        write(cxx / (b + "_cxx.cxx"), idlgen::emitCxxSource(model, prefix));
    } catch (const std::exception &e) {
        std::cerr << "idlgen: " << input << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
