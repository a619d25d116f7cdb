// The password file on Windows: refused by its access list when anyone but its owner may read it.
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <string>
#include <vector>

#include "link/password_file.h"
#include "util/system_text_win32.h"

namespace {

// The account this process runs as, or null (to be freed with LocalFree).
PSID process_user() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    PSID copy = nullptr;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        const DWORD length = GetLengthSid(user);
        copy = LocalAlloc(LMEM_FIXED, length);
        if (copy != nullptr && !CopySid(length, copy, user)) {
            LocalFree(copy);
            copy = nullptr;
        }
    }
    CloseHandle(token);
    return copy;
}

// True when the access list lets anyone read the file but its owner, this account, the system
// and the administrators (who can read any file anyway). Entries of kinds that grant rights in
// ways not looked into here count as others.
bool others_may_read(PACL dacl, PSID owner, PSID user) {
    if (dacl == nullptr) return true;  // no list at all: everyone may do anything
    const DWORD read_rights = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL | MAXIMUM_ALLOWED;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) return true;
        const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == SYSTEM_AUDIT_ACE_TYPE ||
            header->AceType == SYSTEM_ALARM_ACE_TYPE) {
            continue;
        }
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return true;
        ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & read_rights) == 0) continue;
        const PSID who = &allowed->SidStart;
        if ((owner != nullptr && EqualSid(who, owner)) ||
            (user != nullptr && EqualSid(who, user)) || IsWellKnownSid(who, WinLocalSystemSid) ||
            IsWellKnownSid(who, WinBuiltinAdministratorsSid)) {
            continue;
        }
        return true;
    }
    return false;
}

}  // namespace

// Who may read a file is said here by its access list, not by mode bits.
bool read_password_file(const std::string& path, std::size_t limit, std::string* start,
                        std::string* error) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || GetFileType(file) != FILE_TYPE_DISK) {
        const std::string why = file == INVALID_HANDLE_VALUE
                                    ? system_error_text(GetLastError(), path.c_str())
                                    : "not a file on a disk";
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        *error = "Can't read the password file " + path + " (" + why + ")";
        return false;
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD got_security = GetSecurityInfo(
        file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
        nullptr, &dacl, nullptr, &descriptor);
    const PSID user = process_user();
    const bool open_to_others = got_security != ERROR_SUCCESS || others_may_read(dacl, owner, user);
    if (user != nullptr) LocalFree(user);
    if (descriptor != nullptr) LocalFree(descriptor);
    if (open_to_others) {
        CloseHandle(file);
        *error = "The password file " + path +
                 " can be read by others (let only your own account read it)";
        return false;
    }
    start->assign(limit, '\0');
    std::size_t got = 0;
    bool read = true;
    while (read && got < limit) {
        DWORD part = 0;
        read = ReadFile(file, &(*start)[got], static_cast<DWORD>(limit - got), &part, nullptr) != 0;
        if (part == 0) break;
        got += part;
    }
    const DWORD failure = read ? 0 : GetLastError();
    CloseHandle(file);
    if (!read) {
        *error = "Can't read the password file " + path + " (" +
                 system_error_text(failure, path.c_str()) + ")";
        return false;
    }
    start->resize(got);
    return true;
}
