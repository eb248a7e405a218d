// Files: folders of the run's own (see Files.h). Made with an access list that leaves the user's other
// programs reading and running at most, and held open from the moment they exist, so that no other
// program can write into them, rename them or put a link in their place while the run works there.
#include "Files.h"

#include <winternl.h>

#include <algorithm>

namespace {

// SYSTEM (S-1-5-18) and Administrators (S-1-5-32-544) as the system lays a SID out: revision 1, the
// count of sub-authorities, the authority in 6 bytes big-endian (5, NT), each sub-authority in 32
// bits little-endian.
alignas(4) const BYTE kSystemSid[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
alignas(4) const BYTE kAdministratorsSid[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0};

constexpr DWORD kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

PSID SidOf(const BYTE* sid)
{
    return const_cast<BYTE*>(sid);
}

bool TokenHas(const BYTE* sid)
{
    BOOL member = FALSE;  // stays so when the call fails
    CheckTokenMembership(nullptr, SidOf(sid), &member);
    return member != FALSE;
}

using NtCreateFileFn = LONG(WINAPI*)(HANDLE* handle, ACCESS_MASK access, OBJECT_ATTRIBUTES* object,
                                     IO_STATUS_BLOCK* status, LARGE_INTEGER* size, ULONG attributes, ULONG share,
                                     ULONG disposition, ULONG options, void* extended, ULONG extendedLength);
constexpr LONG kNameCollision = static_cast<LONG>(0xC0000035);  // STATUS_OBJECT_NAME_COLLISION

} // namespace

bool BuildOwnFolderSecurity(OwnFolderSecurity& security, PSID user, bool userFullControl)
{
    ACL* acl = reinterpret_cast<ACL*>(security.acl);
    const struct {
        PSID sid;
        DWORD access;
    } entries[] = {
        {SidOf(kSystemSid), FILE_ALL_ACCESS},
        {SidOf(kAdministratorsSid), FILE_ALL_ACCESS},
        {user, static_cast<DWORD>(userFullControl ? FILE_ALL_ACCESS : FILE_GENERIC_READ | FILE_GENERIC_EXECUTE)},
    };
    bool built = InitializeAcl(acl, sizeof security.acl, ACL_REVISION);
    for (const auto& entry : entries)
        built = built && AddAccessAllowedAceEx(acl, ACL_REVISION, kInherited, entry.access, entry.sid);
    // The descriptor in its absolute form, as the system's setters would fill it: no owner, group or
    // audit list; the access list present and protected from the folder above.
    security.descriptor = SECURITY_DESCRIPTOR{SECURITY_DESCRIPTOR_REVISION, 0, SE_DACL_PRESENT | SE_DACL_PROTECTED,
                                              nullptr, nullptr, nullptr, acl};
    return built;
}

bool BuildOwnFolderSecurity(OwnFolderSecurity& security)
{
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
        return false;
    const FileHandle token(raw);
    DWORD user[32];  // TOKEN_USER and the SID it points to
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenUser, user, sizeof user, &size))
        return false;
    const bool privileged = TokenHas(kSystemSid) || TokenHas(kAdministratorsSid);
    return BuildOwnFolderSecurity(security, reinterpret_cast<TOKEN_USER*>(user)->User.Sid, !privileged);
}

size_t NativeFolderName(const std::string& path, NativeName& name)
{
    // "\??\" before a drive path; "\??\UNC" before a network path from its second "\" on.
    const wchar_t prefix[] = L"\\??\\UNC";
    std::copy(prefix, prefix + 7, name.text);
    const bool network = path.size() > 1 && path[0] == '\\' && path[1] == '\\';
    const size_t at = network ? 7 : 4;
    const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str() + network, -1, name.text + at, MAX_PATH);
    return length > 1 ? at + static_cast<size_t>(length) - 1 : 0;
}

DWORD CreateOwnFolder(const std::string& path, FileHandle& hold)
{
    // The system's own library, loaded in every process: nothing is looked for on disk.
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const auto create = reinterpret_cast<NtCreateFileFn>(ntdll ? GetProcAddress(ntdll, "NtCreateFile") : nullptr);
    if (!create)
        return CreateDirectoryA(path.c_str(), nullptr) ? NO_ERROR : GetLastError();
    NativeName name;
    const size_t length = NativeFolderName(path, name);
    if (length == 0)
        return ERROR_FILENAME_EXCED_RANGE;
    const USHORT bytes = static_cast<USHORT>(length * sizeof(wchar_t));
    OwnFolderSecurity security;
    UNICODE_STRING native{bytes, bytes, name.text};
    OBJECT_ATTRIBUTES object{sizeof object, nullptr, &native, OBJ_CASE_INSENSITIVE,
                             BuildOwnFolderSecurity(security) ? &security.descriptor : nullptr, nullptr};
    IO_STATUS_BLOCK status;
    HANDLE folder = nullptr;
    // Listing access takes part in the sharing rules (an open for attributes only would not), and
    // without delete sharing no other open may rename or delete the folder.
    const LONG result = create(&folder, FILE_LIST_DIRECTORY, &object, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE, FILE_DIRECTORY_FILE, nullptr, 0);
    if (result >= 0) {
        hold.reset(folder);
        return NO_ERROR;
    }
    return result == kNameCollision ? ERROR_ALREADY_EXISTS : ERROR_CANNOT_MAKE;
}
