// Writes the man page and the shell completions from the program's switch table and help page:
//   make_docs OUTPUT_DIR VERSION DATE
// into OUTPUT_DIR/pealwire.1, OUTPUT_DIR/pealwire.bash and OUTPUT_DIR/_pealwire.
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/docs.h"

namespace {

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) std::fprintf(stderr, "make_docs: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_docs OUTPUT_DIR VERSION DATE\n");
        return 2;
    }
    const std::string dir = argv[1];
    const bool ok = write_file(dir + "/pealwire.1", man_page(argv[2], argv[3])) &&
                    write_file(dir + "/pealwire.bash", bash_completion()) &&
                    write_file(dir + "/_pealwire", zsh_completion());
    return ok ? 0 : 1;
}
