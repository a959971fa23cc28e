#pragma once

// ScriptServer: lets a script client drive the program over TCP (IPv4).
//
// Each message the client sends is one command line. The server hands it to its owner, which
// runs it as a console line on the command interpreter's thread slot, and sends back the
// command's return values as one text: a tab before every value, or a lone tab when there are
// none ("\t1\t2" for the values 1 and 2; no line end). While a client is connected the owner may
// also send it the unasked reply "\tstopped" when a running simulation stops.
//
// Safe by default:
// - no socket exists until Start; Stop closes every socket;
// - the server listens on 127.0.0.1 only, unless remote clients are allowed, which needs a
//   password;
// - with a password of n bytes a message is taken only when it is longer than n bytes and begins
//   with the password (compared in constant time); the command line is the rest. Other messages
//   are dropped without a reply. The receive buffer is wiped after every message and nothing
//   else keeps a copy of a message.
// - the server never runs without a password, since any account of the machine can reach the
//   loopback: the password is the stored one (Start, SetPassword), else the run's own
//   (SetRunPassword: given on the command line or in the environment), else a random one made
//   when the server starts. The random one is written, while the server listens, to
//   PasswordFileFor(port), a file of mode 0600 in a folder of mode 0700, which a client of the
//   same account reads; the file goes when the server stops listening on that port.
//
// Messages: there is no framing on the wire, a client sends one command line and waits for its
// reply. A message is every byte already waiting on the connection, up to the first zero byte.
// A message of a TCP segment or more (about 1400 bytes) may still be arriving, so for those the
// server waits until the connection has been quiet for the receive sleep; short messages run at
// once. A message that overflows the receive buffer is dropped whole.
//
// One client is served at a time; later clients wait in the listen queue.
//
// Threads: the receive loop runs on a thread of the server's own from Start to Stop. It waits
// with poll(), so a message is taken as soon as it arrives; the receive sleep is the longest
// wait before the loop looks at its run flag and settings again. Replies, the unasked reply and
// the closing of the client connection go under one send lock, so two threads never write into
// one reply. Settings may be changed from any thread; a port change is carried out by the loop.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ErrorRecord.h"
#include "platform/Sockets.h"

// What the server needs of its owner (the simulation).
class ScriptServerOwner {
public:
    // Runs one received command line, exactly as a console line, on the command interpreter's
    // thread slot, and returns once it has finished, with the values the command returns to
    // script clients (none unless the line asked for them). Returns false, without running
    // anything, while that slot is busy with another command; the server tries again 1 ms later.
    virtual bool RunScriptCommand(const std::string& command_line, std::vector<std::string>& return_values) = 0;

    // Shows an error of the server on the console (a port it cannot listen on, a refused start).
    virtual void PrintScriptServerError(const std::string& text) = 0;

    // Shows a notice of the server (where its random password was written).
    virtual void PrintScriptServerNotice(const std::string& text) = 0;

protected:
    ~ScriptServerOwner() = default;
};

class ScriptServer {
public:
    static constexpr int default_port = 1542;
    static constexpr int default_recv_sleep_ms = 5;
    static constexpr int min_recv_sleep_ms = 1;
    static constexpr int max_recv_sleep_ms = 1000;
    static constexpr int default_buffer_size = 1048576;
    // a message of this many bytes or more may still be arriving in further segments
    static constexpr int segment_bytes = 1400;
    // pauses of the loop while it cannot listen and while it waits for a client
    static constexpr int listen_retry_ms = 500;
    static constexpr int accept_wait_ms = 200;
    // a reply that the client takes no part of for this long drops the client
    static constexpr int send_timeout_ms = 5000;
    static constexpr int listen_backlog = 5;

    explicit ScriptServer(ScriptServerOwner& owner, int recv_sleep_ms = default_recv_sleep_ms,
                          int buffer_size = default_buffer_size);
    // Stops and closes the sockets; a command the server launched is waited for, so the owner
    // ends the work of its command slot first.
    ~ScriptServer();

    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    // Starts serving on the port (1 to 65535) with the password; allow_remote listens on every
    // local address instead of 127.0.0.1 and needs a non-empty password. A port that cannot be
    // listened on is shown once and tried again every 500 ms while the server runs; that is not
    // a failure of Start. Called while running, it applies the settings given.
    ErrorRecord Start(int port, const std::string& password, bool allow_remote);

    // Stops serving and closes the sockets. Called from a command the server itself launched
    // (a client's request to stop the server), it only asks the loop to end: the command's reply
    // still goes out, then the sockets close.
    void Stop();

    bool IsRunning() const { return running.load(); }

    // The port to serve on (1 to 65535). While running the client is dropped and the server
    // listens on the new port; a command of that client gets no reply.
    ErrorRecord SetPort(int port);
    int GetPort() const;

    // The stored password, the prefix every message must begin with; taken from the next message
    // on. Empty: the run's password, else a random one (above). An empty password is refused
    // while remote clients are allowed and the run has no password of its own.
    ErrorRecord SetPassword(const std::string& password);

    // The password of this run, used while no password is stored.
    void SetRunPassword(const std::string& password);

    // Where the random password of a server on the port is written: $XDG_RUNTIME_DIR/tavik/
    // when XDG_RUNTIME_DIR is an absolute path, else the folder of the user's key file
    // (ProtectedTextKeyFile), then "server-<port>.password". The file holds the password's
    // random_password_length characters and nothing else. Empty when there is no folder.
    static std::string PasswordFileFor(int port);
    static constexpr size_t random_password_length = 32;

    // The password file written now; empty when none is (a stored or run password is in use, or
    // the server does not listen).
    std::string PasswordFile() const;

    // Longest quiet wait of the receive loop in ms, held within min_recv_sleep_ms to
    // max_recv_sleep_ms; taken from the next wait on. A stop ends any wait at once.
    void SetRecvSleep(int recv_sleep_ms);
    static int BoundedRecvSleep(int recv_sleep_ms);
    int GetRecvSleep() const { return recv_sleep.load(); }

    // Sends the unasked reply "\tstopped" to a connected client, on its own (it never mixes
    // with the return values of a command). Nothing happens without a client.
    void SendStopped();

    bool IsClientConnected() const { return client_connected.load(); }

    // The port the server is listening on now; 0 when it is not listening.
    int ListeningPort() const { return listening_port.load(); }

    // Why the server could not listen the last time it tried; empty after a success.
    std::string ListenFailure() const;

    // Messages taken from clients since construction, those dropped included.
    uint64_t MessagesReceived() const { return messages_received.load(); }

    // The reply text for a list of return values.
    static std::string MakeReply(const std::vector<std::string>& values);

    // The password rule: true when the message is taken; command_start is then where the
    // command line begins. The comparison takes the same time wherever the first difference is.
    static bool PasswordMatches(const char* message, size_t length, const std::string& password, size_t& command_start);

    // A command line as it may be shown or logged: the password of a "serverpassword" (all that
    // follows the word) and of a "newinstance" (all after its port and device) read "****",
    // wherever in the line the word stands ("buffercommand serverpassword x" included), whatever
    // prefix (">", "*", "~", "?") it carries, in any case and after any blank (a tab too), so
    // that a line which is no command because of its spelling hides its password as well.
    static std::string MaskPasswords(const std::string& line);

    // Whether two passwords are equal, in a time that does not tell where they differ (for the
    // password given on the command line against the saved one).
    static bool PasswordsEqual(const std::string& a, const std::string& b);

private:
    ScriptServerOwner& owner;

    // settings, guarded by settings_mutex
    mutable std::mutex settings_mutex;
    int port = default_port;
    // the password in use, and where it comes from
    std::string password;
    std::string stored_password, run_password, random_password;
    // the file the random password is written to while listening; empty when none is
    std::string password_file;
    bool allow_remote = false;
    std::atomic<int> recv_sleep;

    // start and stop, guarded by control_mutex
    std::mutex control_mutex;
    std::thread loop_thread;

    std::atomic<bool> running { false };
    // the loop is inside a launch of a command (the owner's RunScriptCommand)
    std::atomic<bool> in_command { false };
    // the port or the bind address changed: the loop listens again
    std::atomic<bool> relisten { false };
    std::atomic<bool> client_connected { false };
    std::atomic<int> listening_port { 0 };
    std::atomic<uint64_t> messages_received { 0 };

    // sockets: made, read and closed by the loop thread only; the client socket is also
    // written by SendStopped, so sends and the closing of the client go under send_mutex
    platform::UniqueFd listener;
    platform::UniqueFd client;
    std::mutex send_mutex;
    platform::WakeEvent wake;

    std::vector<char> receive_buffer;
    // the failure to listen on the current port has been shown
    bool listen_failure_shown = false;

    // (under settings_mutex) the password in use from the stored, run and random ones; false
    // when a random one is needed and cannot be made
    bool ChoosePassword();
    // (under settings_mutex) the random password's file for the port listened on, written when
    // the random password is in use and no file is; removed otherwise
    void UpdatePasswordFile(int listened_port);
    void RemovePasswordFile();
    // the reason the last attempt to listen failed (for the owner's report)
    std::string listen_failure;

    void Loop();
    // one pass: listen, accept or take and run one message
    void Pass();
    bool Listen();
    void DropClient();
    void CloseAll();
    // takes the next message into the receive buffer; its length, or -1 for none; peer_closed
    // tells that the client closed its side after it (the message still runs)
    long ReceiveMessage(bool& peer_closed);
    void RunMessage(size_t length);
    void SendReply(const std::string& reply);
    void JoinLoop();
};
