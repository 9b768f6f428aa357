// Users and the agent: the credential check against PAM, and talvoagent
// started as the calling user or, by the superuser, as another user.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "talvo/util/nwjni.h"

namespace {

using talvoutil::javaText;

// The service the remote administration's logins are checked under.
constexpr char kPamService[] = "corvane-talvo";

int conversation(int count, const pam_message** messages, pam_response** responses, void* password) {
  auto* answers = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
  if (!answers) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF || messages[i]->msg_style == PAM_PROMPT_ECHO_ON) {
      answers[i].resp = strdup(static_cast<const std::string*>(password)->c_str());
    }
  }
  *responses = answers;
  return PAM_SUCCESS;
}

// True when PAM authenticates the user with the password and admits the
// account. The PAM folder is the JVM's system property talvo.pam.confdir
// when set (the service's setting, for tests), else the system's. The
// domain has no Linux meaning.
bool authenticate(JNIEnv* env, const std::string& user, std::string& password) {
  pam_conv conv = {conversation, &password};
  pam_handle_t* pam = nullptr;
  std::string confdir = talvoutil::systemProperty(env, "talvo.pam.confdir");
  int rc = confdir.empty() ? pam_start(kPamService, user.c_str(), &conv, &pam)
                           : pam_start_confdir(kPamService, user.c_str(), &conv, confdir.c_str(), &pam);
  if (rc == PAM_SUCCESS) rc = pam_authenticate(pam, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  if (rc == PAM_SUCCESS) rc = pam_acct_mgmt(pam, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  if (pam) pam_end(pam, rc);
  return rc == PAM_SUCCESS;
}

// Whom the agent runs as: the caller (uid -1) or a user.
struct Identity {
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

bool identityOf(const std::string& user, Identity& who) {
  std::vector<char> buf(16384);
  passwd pw{}, *found = nullptr;
  if (getpwnam_r(user.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return false;
  who.uid = pw.pw_uid;
  who.gid = pw.pw_gid;
  int count = 64;
  who.groups.resize(static_cast<size_t>(count));
  if (getgrouplist(user.c_str(), pw.pw_gid, who.groups.data(), &count) < 0) {
    who.groups.resize(static_cast<size_t>(count));
    if (getgrouplist(user.c_str(), pw.pw_gid, who.groups.data(), &count) < 0) return false;
  }
  who.groups.resize(static_cast<size_t>(count));
  return true;
}

// Starts <directory>/talvoagent with the arguments (one trailing backslash
// each removed) and the environment text ("name=value\n" entries), in the
// caller's folder, without waiting. A double fork: the JVM keeps no zombie;
// an exec failure comes back through a close-on-exec pipe. Everything the
// child needs is made before the fork.
bool launch(JNIEnv* env, jstring directory, jobjectArray arguments, jstring environment, const Identity& who) {
  jsize count = arguments ? env->GetArrayLength(arguments) : 0;
  if (count == 0) return false;
  std::string dir, envText;
  if (!javaText(env, directory, dir) || dir.size() >= talvoutil::kMaxPath) return false;
  javaText(env, environment, envText);
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  std::string program = dir + "/talvoagent";
  std::vector<std::string> args = {program};
  for (jsize i = 0; i < count; ++i) {
    auto s = static_cast<jstring>(env->GetObjectArrayElement(arguments, i));
    std::string a;
    javaText(env, s, a);
    if (s) env->DeleteLocalRef(s);
    if (!a.empty() && a.back() == '\\') a.pop_back();
    args.push_back(a);
  }
  std::vector<std::string> vars;
  for (size_t start = 0; start < envText.size();) {
    size_t end = envText.find('\n', start);
    if (end == std::string::npos) end = envText.size();
    if (end > start) vars.push_back(envText.substr(start, end - start));
    start = end + 1;
  }
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);

  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return false;
  pid_t middle = fork();
  if (middle < 0) {
    close(pipefd[0]);
    close(pipefd[1]);
    return false;
  }
  if (middle == 0) {
    if (fork() == 0) {
      // No descriptor of the JVM's reaches the agent.
      close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
      bool ok = true;
      if (who.uid != static_cast<uid_t>(-1)) {
        ok = setgroups(who.groups.size(), who.groups.data()) == 0 && setgid(who.gid) == 0 && setuid(who.uid) == 0;
      }
      int err = ok ? 0 : errno;
      if (ok) {
        execve(program.c_str(), argv.data(), envp.data());
        err = errno;
      }
      (void)!write(pipefd[1], &err, sizeof err);
      _exit(127);
    }
    _exit(0);
  }
  close(pipefd[1]);
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  while ((n = read(pipefd[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(pipefd[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

}  // namespace

TALVO_NATIVE(checkUserExistence)(JNIEnv* env, jobject, jstring, jstring user, jstring password)->jboolean {
  std::string u, p;
  if (!javaText(env, user, u) || !javaText(env, password, p)) return JNI_FALSE;
  bool ok = authenticate(env, u, p);
  talvoutil::wipe(p);
  return ok ? JNI_TRUE : JNI_FALSE;
}

TALVO_NATIVE(launchAgent)(JNIEnv* env, jobject, jstring directory, jobjectArray arguments, jstring environment)
    ->jboolean {
  return launch(env, directory, arguments, environment, Identity{}) ? JNI_TRUE : JNI_FALSE;
}

// Only the superuser starts a process as another user.
TALVO_NATIVE(launchAgentAsUser)(JNIEnv* env, jobject, jstring, jstring user, jstring password, jstring directory,
                                jobjectArray arguments, jstring environment)
    ->jboolean {
  std::string u, p;
  if (!javaText(env, user, u) || !javaText(env, password, p)) return JNI_FALSE;
  bool ok = authenticate(env, u, p);
  talvoutil::wipe(p);
  Identity who;
  if (!ok || geteuid() != 0 || !identityOf(u, who)) return JNI_FALSE;
  if (!arguments || env->GetArrayLength(arguments) == 0) return JNI_FALSE;
  return launch(env, directory, arguments, environment, who) ? JNI_TRUE : JNI_FALSE;
}
