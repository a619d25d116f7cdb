// The decoder of the bytes a VT terminal sends, on any bytes: each input decodes, piece by
// piece, into keys, cursor reports and ignored sequences, always moving on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/vt_codes.h"

namespace {

// Decodes `bytes` to the end as the keyboard does: while more may follow, an incomplete
// sequence waits for more; once its wait is over, it must decode.
void decode_all(const unsigned char* bytes, int n, bool more_may_follow) {
    int pos = 0;
    while (pos < n) {
        const VtInput in = decode_vt_input(bytes + pos, n - pos, more_may_follow);
        if (in.kind == VtInputKind::incomplete) {
            if (!more_may_follow) std::abort();
            // The rest of the input is all there is: decode it as the wait ends.
            more_may_follow = false;
            continue;
        }
        if (in.length < 1 || in.length > n - pos) std::abort();
        if (in.kind == VtInputKind::key) {
            if (in.count < 1 || in.count > 2) std::abort();
            for (int i = 0; i < in.count; ++i) {
                // A byte, or the code point of a UTF-8 character.
                if (in.codes[i] < 0 || in.codes[i] > 0x10FFFF) std::abort();
            }
        }
        pos += in.length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const int n = static_cast<int>(size);
    decode_all(data, n, true);
    decode_all(data, n, false);
    return 0;
}
