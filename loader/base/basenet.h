// TCP helpers of the satellite record stream: a header of its own because only
// that stream uses them and it keeps the socket headers out of every loader unit.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <stddef.h>
#include <stdint.h>

namespace loader {

constexpr int kComPeerClosed = 102;  // com_recv: the peer closed first

int com_socket();
// bindAddress: an IPv4 address in network order, INADDR_ANY by default.
int com_listen(int sock, int port, uint32_t bindAddress = INADDR_ANY);
int com_accept(int sock, sockaddr_in* address, socklen_t* length);
// Resolves host when given (first IPv4 address), else uses address (network order).
int com_connect(int sock, uint32_t address, const char* host, int port);
int com_connect_host(int sock, const char* host, int port);
int com_recv(int sock, void* buffer, size_t length);
int com_send(int sock, const void* bytes, size_t length);
void com_close(int sock);

// buffer of size bytes; cutAtDot keeps the text before the first '.'.
char* GetLocalHostName(char* buffer, size_t size, bool cutAtDot);

}  // namespace loader
