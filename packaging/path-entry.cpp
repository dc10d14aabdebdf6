// path-entry: adds one folder to the system PATH, or takes it out again,
// for the Windows installer and its uninstaller. NSIS as Debian builds it
// holds 1024 characters a string, and a longer PATH read into one comes
// back empty; written back, that would wipe every other entry. This reads
// and writes the value whole, whatever its length, keeps its registry type,
// and leaves every other entry as it was, byte for byte.
//
//   path-entry add FOLDER     exit 0: added at the end; 1: a folder the
//                             same by the rule of same() is there already
//   path-entry remove FOLDER  exit 0: one entry that is exactly FOLDER
//                             taken out; 1: there is none
// Anything else changes nothing and exits with what went wrong, which the
// installer, the one to see it, words for its details pane (a program
// without a console has nowhere to write): 2, not those arguments; 3, the
// system environment's key cannot be opened; 4, its Path is no string or
// cannot be read; 5, Path cannot be written.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

namespace {

const wchar_t environment[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// The text of Path and its type, REG_EXPAND_SZ where there is none yet, as
// Windows' own is.
struct Value {
    std::wstring text;
    DWORD type = REG_EXPAND_SZ;
};

// What main() exits with, as the opening lines say.
enum Status : std::uint8_t {
    done = 0,
    unchanged = 1,
    usage = 2,
    no_key = 3,
    no_read = 4,
    no_write = 5
};

// The value, asked for again until the buffer holds it: another program may
// lengthen it between the two calls.
LONG read(HKEY key, Value &value)
{
    std::vector<BYTE> data(4096);
    for (;;) {
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size());
        const LONG error = RegQueryValueExW(key, L"Path", nullptr, &type, data.data(), &size);
        if (error == ERROR_FILE_NOT_FOUND)
            return ERROR_SUCCESS;
        if (error == ERROR_MORE_DATA) {
            data.resize(size + sizeof(wchar_t));
            continue;
        }
        if (error != ERROR_SUCCESS)
            return error;
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            return ERROR_INVALID_DATATYPE;
        std::wstring text(reinterpret_cast<const wchar_t *>(data.data()), size / sizeof(wchar_t));
        // The one terminating nul is the registry's, not the text's.
        if (!text.empty() && text.back() == L'\0')
            text.pop_back();
        value.text = text;
        value.type = type;
        return ERROR_SUCCESS;
    }
}

LONG write(HKEY key, const Value &value)
{
    const auto bytes = static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, L"Path", 0, value.type,
                          reinterpret_cast<const BYTE *>(value.text.c_str()), bytes);
}

// A 32-bit helper on 64-bit Windows (the win32 installer's there) has
// ProgramFiles and CommonProgramFiles set to the "(x86)" folders, but the
// consoles that will read PATH are 64-bit and have them as the 64-bit
// folders, which Windows gives a 32-bit process as ProgramW6432 and
// CommonProgramW6432. So there an entry's variables are read by those
// names, and the entry compared as the console will expand it.
struct Renamed {
    const wchar_t *own;
    const wchar_t *wide;
};
const Renamed renamed[] = {{L"ProgramFiles", L"ProgramW6432"},
                           {L"CommonProgramFiles", L"CommonProgramW6432"}};

std::wstring as_64_bit(const std::wstring &entry)
{
    BOOL wow64 = FALSE;
    if (IsWow64Process(GetCurrentProcess(), &wow64) == 0 || wow64 == FALSE)
        return entry;
    // Taken a pair of % at a time, as ExpandEnvironmentStringsW takes them.
    std::wstring out;
    size_t at = 0;
    for (;;) {
        const size_t open = entry.find(L'%', at);
        const size_t close = open == std::wstring::npos ? open : entry.find(L'%', open + 1);
        if (close == std::wstring::npos)
            return out + entry.substr(at);
        std::wstring name = entry.substr(open + 1, close - open - 1);
        for (const auto &r : renamed)
            if (_wcsicmp(name.c_str(), r.own) == 0 &&
                GetEnvironmentVariableW(r.wide, nullptr, 0) > 0)
                name = r.wide;
        out += entry.substr(at, open - at) + L"%" + name + L"%";
        at = close + 1;
    }
}

// An entry as a folder: its variables expanded (as a 64-bit process has
// them), without the quotes around it or the backslashes (or slashes) that
// end it, in upper case, as Windows compares names of files.
std::wstring folded(std::wstring entry)
{
    entry = as_64_bit(entry);
    const DWORD need = ExpandEnvironmentStringsW(entry.c_str(), nullptr, 0);
    if (need > 0) {
        std::vector<wchar_t> expanded(need);
        if (ExpandEnvironmentStringsW(entry.c_str(), expanded.data(), need) == need)
            entry = expanded.data();
    }
    if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"')
        entry = entry.substr(1, entry.size() - 2);
    while (!entry.empty() && (entry.back() == L'\\' || entry.back() == L'/'))
        entry.pop_back();
    if (!entry.empty())
        CharUpperBuffW(&entry[0], static_cast<DWORD>(entry.size()));
    return entry;
}

// Two entries name the same folder when they fold to the same text.
bool same(const std::wstring &a, const std::wstring &b)
{
    return !a.empty() && folded(a) == folded(b);
}

// The entries of a PATH, each as where it starts and how long it is.
struct Span {
    size_t at;
    size_t length;
};
std::vector<Span> entries(const std::wstring &path)
{
    std::vector<Span> spans;
    size_t at = 0;
    for (;;) {
        const size_t end = path.find(L';', at);
        spans.push_back({at, (end == std::wstring::npos ? path.size() : end) - at});
        if (end == std::wstring::npos)
            return spans;
        at = end + 1;
    }
}

// Added at the end, so that removing it gives the text back as it was: a
// PATH that ends with a separator keeps one after the new entry.
bool add(std::wstring &path, const std::wstring &folder)
{
    const auto spans = entries(path);
    if (std::any_of(spans.begin(), spans.end(),
                    [&](const auto &e) { return same(path.substr(e.at, e.length), folder); }))
        return false;
    if (path.empty())
        path = folder;
    else if (path.back() == L';')
        path += folder + L";";
    else
        path += L";" + folder;
    return true;
}

// The first entry that is exactly FOLDER, with the separator after it, or
// before it where it is the last, as add() put it there.
bool remove(std::wstring &path, const std::wstring &folder)
{
    for (const auto &e : entries(path)) {
        if (path.compare(e.at, e.length, folder) != 0)
            continue;
        if (e.at + e.length < path.size())
            path.erase(e.at, e.length + 1);
        else if (e.at > 0)
            path.erase(e.at - 1, e.length + 1);
        else
            path.clear();
        return true;
    }
    return false;
}

int run(const std::wstring &verb, const std::wstring &folder)
{
    HKEY key = nullptr;
    LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, environment, 0,
                               KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, &key);
    if (error != ERROR_SUCCESS)
        return no_key;
    Value value;
    error = read(key, value);
    if (error != ERROR_SUCCESS) {
        RegCloseKey(key);
        return no_read;
    }
    const bool changed = verb == L"add" ? add(value.text, folder) : remove(value.text, folder);
    if (changed)
        error = write(key, value);
    RegCloseKey(key);
    if (error != ERROR_SUCCESS)
        return no_write;
    if (!changed)
        return unchanged;
    // Explorer, and the consoles it starts from now on, read the new PATH.
    // A window that does not answer within five seconds is not waited for.
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                        reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG, 5000, nullptr);
    return done;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc != 3 || argv[2][0] == L'\0' ||
        std::wcschr(argv[2], L';') != nullptr ||
        (std::wcscmp(argv[1], L"add") != 0 && std::wcscmp(argv[1], L"remove") != 0))
        return usage;
    return run(argv[1], argv[2]);
}
