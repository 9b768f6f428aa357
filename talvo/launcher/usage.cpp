// The launchers' usage texts.
#include <string>

#include "talvo/launcher/launcher.h"

namespace talvo_launcher {

namespace {

std::string fill(const char* format, const char* value) {
  std::string f = format;
  size_t at = f.find("%s");
  return at == std::string::npos ? f : f.substr(0, at) + value + f.substr(at + 2);
}

}  // namespace

std::string usage(const LauncherKind& kind) {
  const char* program = kind.programName;
  const char* display = kind.displayName;
  bool server = kind.serviceName != nullptr;
  std::string text = "\nUsage:\n\n";
  text += fill("%s <options> [<-J>JavaVMArg1 <-J>JavaVMArg2...] [-classpath \"ClassPath1;ClassPath2;...]\"\n\n",
               program);
  text += "Options:\n\n";
  text += "-?  prints this screen\n";
  text += fill("-c  to run %s as a console application for debugging\n", display);
  if (server) {
    text += fill("-i  to install the %s service\n", display);
    text += fill("-r  to remove the %s service\n", display);
  } else {
    text += "-n  to run in 'Normal' mode, errors are passed to the error log.\n";
  }
  text += "-J  precedes arguments to be passed to the Java VM only.\n";
  text += fill("    All arguments specified will be passed to %s\n\n", display);
  text += "-classpath \n";
  text += "    preceeds a list of directories delimited by the ';'\n";
  text += "    character, which will be appended to the system classpath.\n\n";
  text += "Example:\n\n";
  if (server) {
    text += fill("%s\t-i \n", program);
    text += "\t\t-Jtalvoserver_dir=e:\\talvoserver_dir\\ \n";
    text += "\t\t-Jjava.rmi.server.codebase=\"file:///e:/talvo_dir/\" \n";
    text += "\t\t-classpath \".;e:\\talvoserver_dir\\;\"\n\n";
    text += fill("The above installs %s as a service, and will \n", display);
    text += "supply the -J prefixed args to the JVM at service start time. \n";
  } else {
    text += fill("%s\t-c \n", program);
    text += "\t\t-Jtalvoserver_dir=e:\\talvoserver_dir\\ \n";
    text += "\t\t-Jjava.rmi.server.codebase=\"file:///e:/talvoserver_dir/\" \n";
    text += "\t\t-classpath \".;e:\\talvoserver_dir\\;\"\n\n";
    text += fill("The above runs %s as a console application, and will\n", display);
    text += "supply the -J prefixed args to the JVM.\n";
  }
  return text;
}

}  // namespace talvo_launcher
