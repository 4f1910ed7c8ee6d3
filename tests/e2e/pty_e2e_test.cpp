// The program on a terminal (a pseudo-terminal in line mode, with echo):
// what the user sees, in order, as they type.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "program_runner.h"
#include "report_matcher.h"

namespace {

const std::string BANNER = "Test de la fonction Quembrant\r\nTapez 999 pour sortir...\r\n\r\n";
const std::string RA_PROMPT = "R.A. (degre) : ";
const std::string DEC_PROMPT = "Dec. (degre) : ";
const std::string RESULT = "Fichier : G:\\MOLVARD\\N45.50\\10.25N45.50.RADX\r\n";

// No wait in these tests lasts longer; a program that fails to write what is
// expected fails the test after it instead of hanging it.
constexpr int PATIENCE_MS = 10000;

// The program on the slave side of a pseudo-terminal. Output processing is
// off, so the screen shows the program's bytes as written; input is in line
// mode with echo, Enter arriving as a line feed.
class Terminal {
 public:
  Terminal() = default;

  // Starts the program; true when it is running.
  bool start() {
    const std::vector<std::string> command = program_command();
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      termios mode{};
      tcgetattr(0, &mode);
      mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      mode.c_iflag |= ICRNL;
      mode.c_lflag |= ICANON | ECHO;
      tcsetattr(0, TCSANOW, &mode);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid_ > 0 && master_ >= 0;
  }
  ~Terminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads until the screen holds as many bytes as EXPECTED (or the program
  // ends, or patience runs out) and returns the screen.
  const std::string& screen_after(const std::string& expected) {
    read_until([&] { return screen_.size() >= expected.size(); });
    return screen_;
  }

  // Reads until the program closes the terminal, then returns its exit
  // status (-1 if it had to be killed or died of a signal).
  int finish() {
    read_until([] { return false; });
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PATIENCE_MS);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      usleep(10000);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& screen() const { return screen_; }

 private:
  template <typename Done>
  void read_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PATIENCE_MS);
    char buffer[4096];
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return;  // EIO: the program has closed the terminal
      screen_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  int master_ = -1;
  pid_t pid_ = -1;
  std::string screen_;
};

class OnATerminal : public testing::Test {
 protected:
  void SetUp() override {
    if (under_wine()) GTEST_SKIP() << "a POSIX pseudo-terminal";
    ASSERT_TRUE(terminal_.start());
  }
  Terminal terminal_;
};

TEST_F(OnATerminal, EveryPromptIsOnTheScreenBeforeTheProgramWaits) {
  // Each step types only once the screen shows the prompt: a prompt still
  // in a buffer would leave the screen short and the program waiting.
  std::string screen = BANNER + RA_PROMPT;
  ASSERT_EQ(terminal_.screen_after(screen), screen);
  terminal_.type("10.3\r");
  screen += "10.3\n" + DEC_PROMPT;
  ASSERT_EQ(terminal_.screen_after(screen), screen);
  terminal_.type("45.6\r");
  screen += "45.6\n" + RESULT + RA_PROMPT;
  ASSERT_EQ(terminal_.screen_after(screen), screen);
  terminal_.type("999\r");
  screen += "999\n";
  EXPECT_EQ(terminal_.finish(), 0);
  EXPECT_EQ(terminal_.screen(), screen);
}

TEST_F(OnATerminal, AnEmptyLineWaitsWithoutRepeatingThePrompt) {
  std::string screen = BANNER + RA_PROMPT;
  ASSERT_EQ(terminal_.screen_after(screen), screen);
  terminal_.type("\r");
  terminal_.type("\r  \t\r");
  terminal_.type("10.3\r");
  screen += "\n\n  \t\n10.3\n" + DEC_PROMPT;
  ASSERT_EQ(terminal_.screen_after(screen), screen);
  terminal_.type("\r45.6\r");
  screen += "\n45.6\n" + RESULT + RA_PROMPT;
  ASSERT_EQ(terminal_.screen_after(screen), screen);
  terminal_.type("999\r");
  screen += "999\n";
  EXPECT_EQ(terminal_.finish(), 0);
  EXPECT_EQ(terminal_.screen(), screen);
}

TEST_F(OnATerminal, OneLineWithTwoNumbersAnswersBothPrompts) {
  std::string screen = BANNER + RA_PROMPT;
  ASSERT_EQ(terminal_.screen_after(screen), screen);
  terminal_.type("10.3 45.6\r");
  // The declination prompt is still written, and the result follows it on
  // the same screen line without waiting.
  screen += "10.3 45.6\n" + DEC_PROMPT + RESULT + RA_PROMPT;
  ASSERT_EQ(terminal_.screen_after(screen), screen);
  terminal_.type("999\r");
  screen += "999\n";
  EXPECT_EQ(terminal_.finish(), 0);
  EXPECT_EQ(terminal_.screen(), screen);
}

TEST_F(OnATerminal, EndOfInputKeyAtThePromptEndsInTheReport) {
  // Ctrl-D on an empty line: the read returns nothing, the end of the input.
  // The report comes out on the same terminal, after the prompt.
  std::string screen = BANNER + RA_PROMPT;
  ASSERT_EQ(terminal_.screen_after(screen), screen);
  terminal_.type("\x04");
  EXPECT_EQ(terminal_.finish(), 217);
  const std::string& all = terminal_.screen();
  ASSERT_EQ(all.substr(0, screen.size()), screen);
  EXPECT_TRUE(IsReport(all.substr(screen.size()), "EInOutError: Invalid input"));
}

}  // namespace
