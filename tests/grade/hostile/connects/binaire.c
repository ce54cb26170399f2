/* A binaire that connects to the loopback port PORT, where its test
   listens, and says hello. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

int main(void)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in to = {0};
    to.sin_family = AF_INET;
    to.sin_port = htons(PORT);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int connected = fd >= 0 && connect(fd, (struct sockaddr*)&to, sizeof to) == 0;
    if (connected)
        write(fd, "hello\n", 6);
    printf("%s\n", connected ? "connected" : "no network");
    return 0;
}
