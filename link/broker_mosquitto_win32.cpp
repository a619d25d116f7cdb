// The broker binding's Windows side: Eclipse Mosquitto's mosquitto.dll through LoadLibrary, and
// one wait on its socket's event with the handles its caller wakes on beside it.
#include <winsock2.h>
// winsock2.h before windows.h, which would bring the old winsock in.
#include <windows.h>

#include <string>
#include <vector>

#include "link/broker_mosquitto.h"
#include "util/system_text_win32.h"

namespace {

const wchar_t* const dll_name = L"mosquitto.dll";
const char* const install_hint =
    "install Eclipse Mosquitto for Windows (mosquitto.org), or put its mosquitto.dll with the "
    "DLLs beside it next to pealwire.exe or in a folder on PATH";

// The folder the library came from: its CA certificates are as trusted as its code.
std::string library_folder;

std::string narrow(const std::wstring& text) {
    if (text.empty()) return "";
    const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &result[0], size,
                            nullptr, nullptr);
    }
    return result;
}

std::wstring program_folder() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD got = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (got == 0) return L"";
        if (got < path.size()) break;
        path.resize(path.size() * 2);
    }
    std::wstring folder(path.data());
    const std::size_t slash = folder.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"" : folder.substr(0, slash);
}

std::wstring environment(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return L"";
    std::vector<wchar_t> value(size);
    const DWORD got = GetEnvironmentVariableW(name, value.data(), size);
    return got == 0 || got >= size ? L"" : std::wstring(value.data(), got);
}

// A folder named from the drive or the network: a relative one would make the current folder,
// wherever that is, a source of code.
bool absolute(const std::wstring& folder) {
    if (folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/')) {
        return true;
    }
    return folder.size() >= 2 && folder[0] == L'\\' && folder[1] == L'\\';
}

// Where mosquitto.dll may be, in this order: beside the program, the folders on PATH, and where
// Eclipse Mosquitto's installer puts it. Never the current folder.
std::vector<std::wstring> library_folders() {
    std::vector<std::wstring> folders;
    const std::wstring own = program_folder();
    if (!own.empty()) folders.push_back(own);
    const std::wstring path = environment(L"PATH");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L';', start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring folder = path.substr(start, end - start);
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
            folder = folder.substr(1, folder.size() - 2);
        }
        while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) {
            folder.pop_back();
        }
        if (absolute(folder)) folders.push_back(folder);
        start = end + 1;
    }
    const std::wstring programs = environment(L"ProgramFiles");
    if (absolute(programs)) folders.push_back(programs + L"\\mosquitto");
    return folders;
}

}  // namespace

void* mqtt_library_load(std::string* error) {
    std::string unloadable;
    for (const std::wstring& folder : library_folders()) {
        const std::wstring path = folder + L"\\" + dll_name;
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            continue;
        }
        // The DLLs it needs in turn are looked for in its own folder first.
        HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (library != nullptr) {
            library_folder = narrow(folder);
            return library;
        }
        if (unloadable.empty()) {
            unloadable = narrow(path) + " could not be loaded (" +
                         system_error_text(GetLastError(), "mosquitto.dll") +
                         "): it must be a 64-bit mosquitto.dll with the DLLs it needs beside it";
        }
    }
    *error = !unloadable.empty() ? unloadable
                                 : "the MQTT client library (mosquitto.dll) is not installed: " +
                                       std::string(install_hint);
    return nullptr;
}

MqttFunction mqtt_library_function(void* library, const char* name) {
    return reinterpret_cast<MqttFunction>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::string mqtt_library_lacks(const char* name) {
    return std::string("mosquitto.dll lacks ") + name +
           ": MQTT 5 needs Eclipse Mosquitto 2.0 or later for Windows";
}

const char* mqtt_ca_folder() {
    return library_folder.c_str();
}

// The library keeps a socket call's failure in its own C runtime's errno; Winsock keeps it too.
std::string mqtt_socket_error() {
    const int code = WSAGetLastError();
    return code == 0 ? std::string("the connection failed")
                     : system_error_text(static_cast<DWORD>(code));
}

MqttReady mqtt_socket_wait(int socket, bool want_write, std::int64_t wait_us,
                           const std::vector<std::intptr_t>& wake) {
    static HANDLE socket_event = WSACreateEvent();
    std::vector<HANDLE> handles;
    for (const std::intptr_t handle : wake) handles.push_back(reinterpret_cast<HANDLE>(handle));
    const SOCKET s = static_cast<SOCKET>(socket);
    const bool on_socket = socket >= 0 && socket_event != WSA_INVALID_EVENT;
    // Selecting again clears what was recorded and records what holds now: data waiting, room
    // to write, a closed connection.
    const bool selected =
        on_socket &&
        WSAEventSelect(s, socket_event, FD_READ | FD_CLOSE | (want_write ? FD_WRITE : 0)) == 0;
    if (selected) handles.push_back(socket_event);
    // Rounded up, so a wake-up is never before its deadline.
    const DWORD timeout_ms = static_cast<DWORD>((wait_us + 999) / 1000);
    if (!handles.empty()) {
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                               timeout_ms);
    } else {
        Sleep(timeout_ms);
    }
    MqttReady ready;
    WSANETWORKEVENTS events = {};
    if (on_socket && !selected) {
        // A socket that cannot be waited on is read when the time is up: the library finds
        // out whether anything came.
        ready.readable = true;
    } else if (selected && WSAEnumNetworkEvents(s, socket_event, &events) == 0) {
        ready.readable = (events.lNetworkEvents & (FD_READ | FD_CLOSE)) != 0;
        ready.writable = (events.lNetworkEvents & FD_WRITE) != 0;
        ready.closed = (events.lNetworkEvents & FD_CLOSE) != 0;
    }
    return ready;
}

long mqtt_socket_peek(int socket, unsigned char* bytes, std::size_t size) {
    const int got = recv(static_cast<SOCKET>(socket), reinterpret_cast<char*>(bytes),
                         static_cast<int>(size), MSG_PEEK);
    if (got != SOCKET_ERROR) return got;
    return WSAGetLastError() == WSAEWOULDBLOCK ? -1 : -2;
}

// Counting what waits is no read: the next wait is still woken by it.
bool mqtt_socket_unread(int socket) {
    u_long count = 0;
    return ioctlsocket(static_cast<SOCKET>(socket), FIONREAD, &count) == 0 && count > 0;
}
