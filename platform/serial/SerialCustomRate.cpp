/*
 * Sets and reads a terminal's line rate as a plain number of baud, through the kernel's termios2
 * requests instead of the fixed speed constants.
 */
#include "SerialCustomRate.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace qm::platform {

bool SetSerialBaud(int fd, int baud, int& error) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) {
    error = errno;
    return false;
  }
  t.c_cflag &= ~CBAUD;
  t.c_cflag |= BOTHER;
  // Input has its own rate selector, IBSHIFT bits higher; left at zero it would make input follow
  // the output rate and ignore c_ispeed.
  t.c_cflag &= ~(CBAUD << IBSHIFT);
  t.c_cflag |= BOTHER << IBSHIFT;
  t.c_ispeed = unsigned(baud);
  t.c_ospeed = unsigned(baud);
  if (ioctl(fd, TCSETS2, &t) != 0) {
    error = errno;
    return false;
  }
  // A driver that cannot run the rate may keep another one without saying so.
  struct termios2 back {};
  if (ioctl(fd, TCGETS2, &back) == 0 && back.c_ospeed != unsigned(baud)) {
    error = EINVAL;
    return false;
  }
  return true;
}

bool GetSerialBaud(int fd, int& baud, int& error) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) {
    error = errno;
    return false;
  }
  baud = int(t.c_ospeed);
  return true;
}

}  // namespace qm::platform
