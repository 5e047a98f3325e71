// The machine's network adapters as the launch payload reports them (IP and hardware address lists).
// Plain functions on the caller's thread (the host client's thread in startShop); no shared state.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <string>
#include <vector>

namespace morlet {

// One network adapter; built and owned by the caller's list.
struct AdapterInfoRecord {
    std::string m_strIp;
    std::string m_strMask;
    std::string m_strGateway;
    bool m_bDhcpEnabled = false;
    std::string m_strDhcpServer;
    bool m_bHaveWins = false;
    std::string m_strPrimaryWins;
    std::string m_strSecondaryWins;
    bool m_bAutoconfigActive = false;
    std::vector<std::string> m_vecDnsServers;
    std::string m_strMac;
    std::string m_strType;
    std::string m_strAdapterName;
};

// Appends one record per adapter in the system's order. false only when no memory for the query buffer.
bool QueryAdapters(std::vector<AdapterInfoRecord>& records);

// Appends one record per entry of an adapter chain (as GetAdaptersInfo returns it).
void AppendAdapterRecords(const IP_ADAPTER_INFO* first, std::vector<AdapterInfoRecord>& records);

// Hardware address as upper-case hex byte pairs joined by ':'; empty for a length of 0 or less.
std::string MacToText(const unsigned char* address, int length);

// Name of an interface type number ("ethernet", "wlan", ...); empty for unknown types.
std::string AdapterTypeName(unsigned type);

// The comma-separated client_ip and mac lists; records with an empty text add nothing.
void BuildAdapterLists(const std::vector<AdapterInfoRecord>& records, std::wstring& clientIpList,
                       std::wstring& macList);

}  // namespace morlet
