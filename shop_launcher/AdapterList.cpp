/*
 * Asks the IP Helper API for the machine's adapters, copies the answers into AdapterInfoRecord
 * values and joins their addresses into two comma-separated texts. QueryAdapters fetches the
 * adapter chain and hands it to AppendAdapterRecords, which makes a further system call per
 * adapter for its DNS servers; BuildAdapterLists then needs the records alone. Records hold
 * copies, so they outlive the query buffers. A failed system call just leaves data out:
 * QueryAdapters returns false for a failed allocation and nothing else.
 */
#include "AdapterList.h"

#include "TextCodec.h"

#include <cstdlib>
#include <memory>

namespace morlet {
namespace {

// Memory from malloc has to go back through free; the default deleter of unique_ptr would use
// delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using MallocBuffer = std::unique_ptr<unsigned char, FreeDeleter>;

MallocBuffer Allocate(size_t size) { return MallocBuffer(static_cast<unsigned char*>(std::malloc(size))); }

// Text of a fixed-size character field, never read past its end.
template <size_t N>
std::string BoundedText(const char (&text)[N]) {
    size_t length = 0;
    while (length < N && text[length] != '\0') ++length;
    // A field filled to its last byte has no terminator, so the length is passed on: 16 non-zero
    // characters in a char[16] give a text of 16.
    return std::string(text, length);
}

// Takes this entry alone and does not follow Next, so an adapter with several addresses reports
// its first.
std::string AddressText(const IP_ADDR_STRING& entry) { return BoundedText(entry.IpAddress.String); }

// Reads the per-adapter information (automatic addressing, DNS servers) of the interface with this index.
void ReadPerAdapterInfo(DWORD interfaceIndex, AdapterInfoRecord& record) {
    ULONG size = sizeof(IP_PER_ADAPTER_INFO);
    MallocBuffer buffer = Allocate(size);
    if (!buffer) return;
    DWORD result = GetPerAdapterInfo(interfaceIndex, reinterpret_cast<PIP_PER_ADAPTER_INFO>(buffer.get()), &size);
    // On overflow the call has put the size it needs into size. There is one retry; if that fails
    // too, the record keeps its defaults.
    if (result == ERROR_BUFFER_OVERFLOW) {
        buffer = Allocate(size);
        if (!buffer) return;
        result = GetPerAdapterInfo(interfaceIndex, reinterpret_cast<PIP_PER_ADAPTER_INFO>(buffer.get()), &size);
    }
    if (result != ERROR_SUCCESS) return;
    const IP_PER_ADAPTER_INFO* info = reinterpret_cast<const IP_PER_ADAPTER_INFO*>(buffer.get());
    record.m_bAutoconfigActive = info->AutoconfigActive != 0;
    // The first entry is part of the structure itself, so the loop runs at least once and an empty
    // entry adds an empty text.
    for (const IP_ADDR_STRING* dns = &info->DnsServerList; dns != nullptr; dns = dns->Next)
        record.m_vecDnsServers.push_back(AddressText(*dns));
}

}  // namespace

std::string MacToText(const unsigned char* address, int length) {
    static const char kHexDigits[] = "0123456789ABCDEF";
    std::string text;
    if (address == nullptr || length <= 0) return text;
    for (int i = 0; i < length; ++i) {
        // High half first, both digits kept: the bytes 0x1B, 0x0C give "1B:0C".
        text += kHexDigits[address[i] >> 4];
        text += kHexDigits[address[i] & 0x0F];
        if (i + 1 < length) text += ':';
    }
    return text;
}

std::string AdapterTypeName(unsigned type) {
    switch (type) {
        case 1:
            return "Other";
        case 6:
            return "ethernet";
        case 9:
            return "tokenring";
        case 15:
            return "fddi";
        case 23:
            return "ppp";
        case 24:
            return "loopback";
        case 28:
            return "slip";
        case 71:
            return "wlan";
        default:
            return std::string();
    }
}

void AppendAdapterRecords(const IP_ADAPTER_INFO* first, std::vector<AdapterInfoRecord>& records) {
    for (const IP_ADAPTER_INFO* adapter = first; adapter != nullptr; adapter = adapter->Next) {
        AdapterInfoRecord record;
        record.m_strIp = AddressText(adapter->IpAddressList);
        record.m_strMask = BoundedText(adapter->IpAddressList.IpMask.String);
        record.m_strGateway = AddressText(adapter->GatewayList);
        record.m_bDhcpEnabled = adapter->DhcpEnabled != 0;
        // Without DHCP the server text stays empty, whatever the system left in the field.
        if (record.m_bDhcpEnabled) record.m_strDhcpServer = AddressText(adapter->DhcpServer);
        record.m_bHaveWins = adapter->HaveWins != 0;
        if (record.m_bHaveWins) {
            record.m_strPrimaryWins = AddressText(adapter->PrimaryWinsServer);
            record.m_strSecondaryWins = AddressText(adapter->SecondaryWinsServer);
        }
        // The clamp keeps MacToText inside the Address array. A length of 0 gives an empty text,
        // which BuildAdapterLists leaves out.
        const int macLength = int(adapter->AddressLength < MAX_ADAPTER_ADDRESS_LENGTH ? adapter->AddressLength
                                                                                      : MAX_ADAPTER_ADDRESS_LENGTH);
        record.m_strMac = AnsiToUtf8(MacToText(adapter->Address, macLength).c_str());
        record.m_strType = AdapterTypeName(adapter->Type);
        record.m_strAdapterName = BoundedText(adapter->AdapterName);
        ReadPerAdapterInfo(adapter->Index, record);
        records.push_back(std::move(record));
    }
}

bool QueryAdapters(std::vector<AdapterInfoRecord>& records) {
    ULONG size = sizeof(IP_ADAPTER_INFO);
    MallocBuffer buffer = Allocate(size);
    if (!buffer) return false;
    DWORD result = GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.get()), &size);
    // The list may grow between calls: ask again a few times for the size the system names.
    for (int attempt = 0; result == ERROR_BUFFER_OVERFLOW && attempt < 3; ++attempt) {
        buffer = Allocate(size);
        if (!buffer) return false;
        result = GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.get()), &size);
    }
    // Any other failure, including a machine without adapters, counts as an empty result: true,
    // with nothing appended.
    if (result != ERROR_SUCCESS) return true;
    AppendAdapterRecords(reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.get()), records);
    return true;
}

void BuildAdapterLists(const std::vector<AdapterInfoRecord>& records, std::wstring& clientIpList,
                       std::wstring& macList) {
    clientIpList.clear();
    macList.clear();
    for (const AdapterInfoRecord& record : records) {
        if (!record.m_strIp.empty()) {
            if (!clientIpList.empty()) clientIpList += L',';
            clientIpList += Utf8ToWide(record.m_strIp);
        }
        if (!record.m_strMac.empty()) {
            if (!macList.empty()) macList += L',';
            macList += Utf8ToWide(record.m_strMac);
        }
    }
}

}  // namespace morlet
