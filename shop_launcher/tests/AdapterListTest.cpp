// Adapter records and the client_ip / mac lists, built from fixed adapter chains.
#include "AdapterList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace morlet {
namespace {

// The size of mac becomes the entry's AddressLength, so an empty vector stands for an adapter
// without a hardware address.
struct FakeAdapter {
    const char* ip;
    std::vector<unsigned char> mac;
    unsigned type;
};

// A chain of adapter entries as GetAdaptersInfo lays it out; interface indexes no system has.
class AdapterChain {
public:
    // The vector gets its final size before the loop, so the Next pointers into it stay valid. Its
    // entries start zeroed; fields not set here therefore read as zero or empty text.
    explicit AdapterChain(std::initializer_list<FakeAdapter> adapters) : m_entries(adapters.size()) {
        size_t i = 0;
        for (const FakeAdapter& a : adapters) {
            IP_ADAPTER_INFO& e = m_entries[i];
            // Copies at most one byte less than the field holds; the zeroed last byte then
            // terminates the text.
            std::strncpy(e.IpAddressList.IpAddress.String, a.ip, sizeof(e.IpAddressList.IpAddress.String) - 1);
            std::strcpy(e.IpAddressList.IpMask.String, "255.255.255.0");
            std::strcpy(e.GatewayList.IpAddress.String, "192.168.1.1");
            std::strcpy(e.DhcpServer.IpAddress.String, "192.168.1.2");
            std::strcpy(e.PrimaryWinsServer.IpAddress.String, "192.168.1.3");
            std::strcpy(e.AdapterName, "{FAKE}");
            e.AddressLength = UINT(a.mac.size());
            // The copy stops at the size of the Address field, while AddressLength above keeps the
            // full size of mac.
            std::memcpy(e.Address, a.mac.data(), std::min<size_t>(a.mac.size(), MAX_ADAPTER_ADDRESS_LENGTH));
            e.Type = a.type;
            e.Index = 0x7FFFFF00u + DWORD(i);
            e.Next = i + 1 < adapters.size() ? &m_entries[i + 1] : nullptr;
            ++i;
        }
    }
    // An empty chain is a null pointer, the way the end of a chain is marked, and entry 0 of an
    // empty vector must not be touched.
    const IP_ADAPTER_INFO* First() const { return m_entries.empty() ? nullptr : &m_entries[0]; }
    IP_ADAPTER_INFO& operator[](size_t i) { return m_entries[i]; }

private:
    // Next points into this buffer. A copied chain would still link to the entries of its source,
    // so chains are built in place and used by reference.
    std::vector<IP_ADAPTER_INFO> m_entries;
};

const std::vector<unsigned char> kMacA = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const std::vector<unsigned char> kMacB = {0x02, 0x00, 0x4C, 0x4F, 0x4F, 0x50};

// Expected lists for one chain. The chain is a member, so it lives as long as the case that
// AppendAdapterRecords walks through.
struct ListCase {
    const char* name;
    AdapterChain chain;
    const wchar_t* ipList;
    const wchar_t* macList;
};

// The two lists skip empty texts independently of each other, so their positions need not match:
// an adapter without a hardware address still adds its IP, giving two IPs beside one MAC. No stray
// comma may remain where an entry was skipped, whether first or last in the chain.
TEST(MorletAdapterList, ListsJoinNonEmptyTextsWithCommas) {
    const ListCase cases[] = {
        {"two adapters", AdapterChain{{"192.168.1.5", kMacA, 6}, {"10.0.0.7", kMacB, 71}}, L"192.168.1.5,10.0.0.7",
         L"00:1A:2B:3C:4D:5E,02:00:4C:4F:4F:50"},
        {"first without hardware address", AdapterChain{{"192.168.1.5", {}, 6}, {"10.0.0.7", kMacB, 6}},
         L"192.168.1.5,10.0.0.7", L"02:00:4C:4F:4F:50"},
        {"first without address", AdapterChain{{"", kMacA, 6}, {"10.0.0.7", kMacB, 6}, {"", {}, 24}}, L"10.0.0.7",
         L"00:1A:2B:3C:4D:5E,02:00:4C:4F:4F:50"},
        {"one adapter", AdapterChain{{"10.0.0.7", kMacB, 6}}, L"10.0.0.7", L"02:00:4C:4F:4F:50"},
        {"no adapters", AdapterChain{}, L"", L""},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AdapterInfoRecord> records;
        AppendAdapterRecords(c.chain.First(), records);
        // Starting from old text shows that BuildAdapterLists replaces its outputs instead of
        // appending, also when there are no records and both must end up empty.
        std::wstring ipList = L"stale";
        std::wstring macList = L"stale";
        BuildAdapterLists(records, ipList, macList);
        EXPECT_EQ(ipList, c.ipList);
        EXPECT_EQ(macList, c.macList);
    }
}

// Every entry of the chain carries a DHCP and a WINS address, so an empty text in a record can
// only come from the flags. The two entries set the flags in opposite ways, which covers both
// outcomes of each.
TEST(MorletAdapterList, RecordFieldsFollowTheAdapterEntry) {
    AdapterChain chain{{"192.168.1.5", {1, 2, 3, 4, 5, 6, 7, 8}, 71}, {"10.0.0.7", kMacA, 144}};
    chain[0].DhcpEnabled = TRUE;
    chain[0].HaveWins = FALSE;
    chain[1].DhcpEnabled = FALSE;
    chain[1].HaveWins = TRUE;
    std::vector<AdapterInfoRecord> records;
    AppendAdapterRecords(chain.First(), records);
    // Fatal, because the checks below index both records.
    ASSERT_EQ(records.size(), 2u);

    // Eight bytes fill the whole Address field, so this also covers the longest MAC an entry can
    // hold.
    EXPECT_EQ(records[0].m_strMac, "01:02:03:04:05:06:07:08");
    EXPECT_EQ(records[0].m_strType, "wlan");
    EXPECT_EQ(records[0].m_strMask, "255.255.255.0");
    EXPECT_EQ(records[0].m_strGateway, "192.168.1.1");
    EXPECT_EQ(records[0].m_strDhcpServer, "192.168.1.2");
    EXPECT_EQ(records[0].m_strPrimaryWins, "");
    EXPECT_EQ(records[0].m_strAdapterName, "{FAKE}");
    // Per-adapter information of an unknown interface cannot be read: the record is kept without it.
    EXPECT_FALSE(records[0].m_bAutoconfigActive);
    EXPECT_TRUE(records[0].m_vecDnsServers.empty());

    // Type 144 has no name in the table; the record is still kept, with an empty type.
    EXPECT_EQ(records[1].m_strType, "");
    EXPECT_EQ(records[1].m_strDhcpServer, "");
    EXPECT_EQ(records[1].m_strPrimaryWins, "192.168.1.3");
}

TEST(MorletAdapterList, FieldsAreReadWithinTheirBounds) {
    AdapterChain chain{{"", kMacA, 6}};
    // Fills all 16 bytes and leaves no NUL, so a reader that relies on a terminator would run on
    // into the next field. The record must hold exactly the 16 characters.
    std::memset(chain[0].IpAddressList.IpAddress.String, '7', sizeof(chain[0].IpAddressList.IpAddress.String));
    chain[0].AddressLength = 40;  // more than the entry holds
    std::vector<AdapterInfoRecord> records;
    AppendAdapterRecords(chain.First(), records);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].m_strIp, std::string(16, '7'));
    // The claimed length of 40 is cut to the 8 bytes the field holds: 8 pairs of hex digits and 7
    // colons make 8 * 3 - 1 = 23 characters.
    EXPECT_EQ(records[0].m_strMac.size(), 8u * 3 - 1);
}

// A count of zero or less must give an empty text, not a read before or past the bytes. Each byte
// keeps its leading zero, and a single byte gets no colon. The type codes 144 and 0 cover values
// without a name.
TEST(MorletAdapterList, MacToTextAndTypeNames) {
    const unsigned char bytes[] = {0x00, 0xAB, 0x0F, 0xF0};
    EXPECT_EQ(MacToText(bytes, 4), "00:AB:0F:F0");
    EXPECT_EQ(MacToText(bytes, 1), "00");
    EXPECT_EQ(MacToText(bytes, 0), "");
    EXPECT_EQ(MacToText(bytes, -3), "");
    const std::pair<unsigned, const char*> types[] = {{1, "Other"}, {6, "ethernet"},  {9, "tokenring"}, {15, "fddi"},
                                                      {23, "ppp"},  {24, "loopback"}, {28, "slip"},     {71, "wlan"},
                                                      {144, ""},    {0, ""}};
    for (const auto& t : types) EXPECT_EQ(AdapterTypeName(t.first), t.second) << t.first;
}

// Runs against the real adapters, whose number and addresses vary, so only success and the shape
// of the list are checked. A machine without any address is accepted: front() and back() are
// called only on a non-empty list.
TEST(MorletAdapterList, QueryOfThisMachineSucceeds) {
    std::vector<AdapterInfoRecord> records;
    EXPECT_TRUE(QueryAdapters(records));
    std::wstring ipList, macList;
    BuildAdapterLists(records, ipList, macList);
    if (!ipList.empty()) {
        EXPECT_NE(ipList.front(), L',');
        EXPECT_NE(ipList.back(), L',');
    }
}

}  // namespace
}  // namespace morlet
