#ifndef SERVEMODE_H
#define SERVEMODE_H

// The server side of the hostile-peer tests, run as a process of its own so
// that its resident memory and CPU time are its alone. It serves on
// 127.0.0.1 on a free port, prints "port N", and takes commands on its
// standard input, one per line:
//   broadcast BYTES   sends a text of about BYTES bytes to every client
//   status            prints "status CONNECTIONS HELD ACCEPTED UNREAD FREE":
//                     bytes charged, clients let in so far, bytes that
//                     wait in the kernel for the server to read, and
//                     descriptors the process may still open
// It ends when its standard input closes.
//
// Options: --budget BYTES, --max-connections N, --sentence-time-limit MS,
// --descriptor-limit N (the soft limit on open files), --retry-interval MS.
int RunServeMode(int argc, char** argv);

#endif
