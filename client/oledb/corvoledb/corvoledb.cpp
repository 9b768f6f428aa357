// corvoledb: runs statements and schema rowsets through an OLE DB provider
// created by its ProgID, prints result rows tab-separated and every failure
// with the error records of the thread. The password comes from
// CORVOLEDB_PASSWORD or a prompt without echo, never from the command line.
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/oledb/corvoledb/corvoledb.h"
#include "platform/afx/afxstr.h"
#include "platform/com/comimpl.h"
#include "platform/oledb/oledbguid.h"

namespace {

// Turns the command line into an ordered list of steps and runs them one after another in a single
// OLE DB session. parse builds the list; run registers the modules if asked, connects and hands
// each step to runStatement or runSchema, which print their rows through printRowset. A step that
// fails returns false, which run turns into exit status 1. The flag below is shared with the
// SIGINT handler and polled between steps and between row batches, so that the program ends by
// normal returns that release its COM objects.
std::atomic<bool> gInterrupted{false};

// Only stores to the flag: a signal can arrive in the middle of any code, where printing or
// releasing objects would not be allowed.
void onInterrupt(int) { gInterrupted.store(true); }

void usage(FILE* to) {
  fprintf(to,
          "usage: corvoledb [--provider PROGID] [--location NAME] [--database NAME] [--user NAME] [--register]\n"
          "                 [--schema tables|columns|types [restriction ...]] [-e SQL]... [-p TYPE:VALUE]...\n"
          "                 [-f FILE] [--stop-on-error]\n"
          "  --provider PROGID  the provider's ProgID (VornProv)\n"
          "  --location NAME    the connection (DBPROP_INIT_LOCATION, CORVANE)\n"
          "  --database NAME    the database (DBPROP_INIT_DATASOURCE, corvane)\n"
          "  --user NAME        the user (DBPROP_AUTH_USERID, DBA); the password is CORVOLEDB_PASSWORD,\n"
          "                     else asked for when standard input is a terminal\n"
          "  --register         registers the service module and the provider found beside the program\n"
          "  --schema KIND ...  a schema rowset; its restrictions follow (\"-\" for none): tables SCHEMA NAME TYPE,\n"
          "                     columns SCHEMA TABLE COLUMN, types DATA_TYPE\n"
          "  -e SQL             runs a statement; the -p before it bind its markers in order\n"
          "  -p TYPE:VALUE      a parameter: I4, I8, R8, STR, WSTR, NUMERIC (a decimal text), DBDATE (YYYY-MM-DD),\n"
          "                     DBTIMESTAMP (YYYY-MM-DDTHH:MM:SS[.fraction])\n"
          "  -f FILE            runs the statements of a file, each ended by a line that ends with \";\"\n"
          "  --stop-on-error    stops at the first failure\n"
          "Exit status: 0 when everything succeeded, 1 when something failed, 2 for a usage error.\n");
}

// One step of the command line, in its order.
struct Step {
  enum Kind { Statement, Schema } kind;
  std::string text;  // the statement, or the schema's kind
  // Filled only by -p before an -e; statements read from a file carry none.
  std::vector<CorvParameter> parameters;
  // Positions count: an empty string keeps the place of a restriction that is not given.
  std::vector<std::string> restrictions;
};

struct Options {
  std::string provider = "VornProv", location = "CORVANE", database = "corvane", user = "DBA";
  bool registerModules = false, stopOnError = false;
  std::vector<Step> steps;
};

// Splits the file at lines whose last visible character is a semicolon; one in the middle of a
// line does not split. The lines "UPDATE t SET a = 1" and "WHERE b = 2;" become one step of two
// lines without the semicolon. Returns false only when the file cannot be opened.
bool readFile(const std::string& path, std::vector<Step>* steps) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line, statement;
  auto flush = [&] {
    size_t first = statement.find_first_not_of(" \t\r\n");
    // Text of nothing but white space makes no step, so blank lines at the end of a file or a lone
    // semicolon run nothing.
    if (first != std::string::npos) steps->push_back({Step::Statement, statement.substr(first), {}, {}});
    statement.clear();
  };
  while (std::getline(in, line)) {
    // Trailing blanks and the carriage return of a CRLF file are skipped before the semicolon is
    // looked for.
    size_t end = line.find_last_not_of(" \t\r");
    if (end != std::string::npos && line[end] == ';') {
      statement += line.substr(0, end);
      flush();
    } else {
      statement += line + "\n";
    }
  }
  // The last statement runs even when no semicolon ends it.
  flush();
  return true;
}

// 0, or 2 after a usage message.
int parse(int argc, char** argv, Options* o) {
  // Parameters read since the last -e. They wait here until the next -e takes a copy, so their
  // order on the command line is the order of the markers.
  std::vector<CorvParameter> pending;
  auto fail = [&](const std::string& why) {
    fprintf(stderr, "corvoledb: %s\n", why.c_str());
    usage(stderr);
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves i past the value it takes, so the loop does not read that value as an option. It takes
    // the next argument even when that starts with a dash.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      usage(stdout);
      exit(0);
    } else if (a == "--provider" || a == "--location" || a == "--database" || a == "--user") {
      if (!value(&v)) return fail(a + " needs a value");
      (a == "--provider" ? o->provider : a == "--location" ? o->location : a == "--database" ? o->database : o->user) = v;
    } else if (a == "--register") {
      o->registerModules = true;
    } else if (a == "--stop-on-error") {
      o->stopOnError = true;
    } else if (a == "-e") {
      if (!value(&v)) return fail("-e needs a statement");
      o->steps.push_back({Step::Statement, v, pending, {}});
      pending.clear();
    } else if (a == "-p") {
      if (!value(&v) || v.find(':') == std::string::npos) return fail("-p needs TYPE:VALUE");
      // Splits at the first colon only: DBTIMESTAMP:2024-01-02T10:20:30 gives the type DBTIMESTAMP
      // and keeps the colons of the time in the value.
      pending.push_back({v.substr(0, v.find(':')), v.substr(v.find(':') + 1)});
    } else if (a == "-f") {
      if (!value(&v)) return fail("-f needs a file");
      if (!readFile(v, &o->steps)) return fail("cannot read " + v);
    } else if (a == "--schema") {
      if (!value(&v) || (v != "tables" && v != "columns" && v != "types")) return fail("--schema needs tables, columns or types");
      Step s{Step::Schema, v, {}, {}};
      // Restrictions run up to the next argument that starts with a dash, except a lone "-", which
      // is stored as an empty string. "--schema tables - T1 -e ..." gives two restrictions, an
      // empty one and T1.
      while (i + 1 < argc && (argv[i + 1][0] != '-' || strcmp(argv[i + 1], "-") == 0)) {
        std::string r = argv[++i];
        s.restrictions.push_back(r == "-" ? "" : r);
      }
      if (s.restrictions.size() > (v == "types" ? 1u : 3u)) return fail("too many restrictions for " + v);
      o->steps.push_back(s);
    } else {
      return fail("unknown argument " + a);
    }
    // Checked after every argument: -e has emptied the list by now, so anything left means that
    // another option came between -p and its -e. Only --stop-on-error may stand there.
    if (!pending.empty() && a != "-p" && a != "--stop-on-error") return fail("-p binds the next -e only");
  }
  // Catches a -p at the end of the command line, with no -e after it.
  if (!pending.empty()) return fail("-p binds the next -e only");
  return 0;
}

// A variable that is set but empty counts as an empty password and suppresses the prompt. The
// prompt goes to standard error, so redirected rows do not contain it.
std::string password() {
  if (const char* p = getenv("CORVOLEDB_PASSWORD")) return p;
  if (!isatty(STDIN_FILENO)) return "";
  fprintf(stderr, "Password: ");
  termios old{}, quiet{};
  tcgetattr(STDIN_FILENO, &old);
  // The changed settings are a copy, since the old ones are needed to bring the echo back after
  // the line is read.
  quiet = old;
  quiet.c_lflag &= ~tcflag_t(ECHO);
  tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  std::string line;
  char c;
  while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') line += c;
  tcsetattr(STDIN_FILENO, TCSANOW, &old);
  fprintf(stderr, "\n");
  return line;
}

// The module `name` beside the program, else where the build tree puts it.
std::string findModule(const char* name, const char* buildPlace) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = 0;
  std::string dir = self;
  dir = dir.substr(0, dir.rfind('/'));
  // The program's own folder is tried first, so an installed module wins over one in the build
  // tree. realpath removes the ".." parts of the build place.
  for (const std::string& path : {dir + "/" + name, dir + "/" + buildPlace}) {
    char real[PATH_MAX];
    if (access(path.c_str(), R_OK) == 0 && realpath(path.c_str(), real) != nullptr) return real;
  }
  return "";
}

bool registerModules() {
  const struct {
    const char* name;
    const char* buildPlace;
  } kModules[] = {{"libcorvoledbsvc.so", "../../platform/oledb/libcorvoledbsvc.so"},
                  {"libvornprov.so", "libvornprov.so"}};
  // Stops at the first module that fails; a module registered before it stays registered.
  for (const auto& m : kModules) {
    std::string path = findModule(m.name, m.buildPlace);
    void* handle = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto call = handle != nullptr ? reinterpret_cast<DllRegisterServerFn>(dlsym(handle, "DllRegisterServer")) : nullptr;
    // No file, a failed load and a missing export all end as E_FAIL and share one message, which
    // names the path only if a file was found.
    HRESULT hr = call != nullptr ? call() : E_FAIL;
    if (handle != nullptr) dlclose(handle);
    if (FAILED(hr)) {
      printf("Cannot register %s%s%s.\n", m.name, path.empty() ? "" : " from ", path.c_str());
      return false;
    }
    printf("Registered %s.\n", path.c_str());
  }
  return true;
}

// The failure's name and every record of the thread's error object.
void printFailure(HRESULT hr) {
  printf("%s\n", CorvResultName(hr).c_str());
  ComPtr<IErrorInfo> info;
  // GetErrorInfo takes the error object off the thread, so a failure's records can be read once,
  // and other COM calls made before this point could replace them.
  if (GetErrorInfo(0, info.out()) == S_OK) {
    ComPtr<IErrorRecords> records;
    ULONG n = 0;
    // Without IErrorRecords n stays 0 and only the result's name is printed.
    if (SUCCEEDED(info->QueryInterface(IID_IErrorRecords, records.outVoid()))) records->GetRecordCount(&n);
    for (ULONG i = 0; i < n; ++i) {
      ERRORINFO basic{};
      records->GetBasicErrorInfo(i, &basic);
      ComPtr<IErrorInfo> record;
      BSTR text = nullptr;
      if (SUCCEEDED(records->GetErrorInfo(i, 0, record.out()))) record->GetDescription(&text);
      std::string description = text != nullptr ? AfxUtf8FromUtf16(text) : "";
      SysFreeString(text);
      while (!description.empty() && (description.back() == '\n' || description.back() == ' ')) description.pop_back();
      printf("  [%u] 0x%08X %s\n", unsigned(i), unsigned(basic.hrError), description.c_str());
    }
  }
  fflush(stdout);
}

// A rowset's header and rows; false when reading failed or was interrupted.
bool printRowset(IRowset* rowset) {
  ComPtr<IColumnsInfo> info;
  ComPtr<IAccessor> accessor;
  if (FAILED(rowset->QueryInterface(IID_IColumnsInfo, info.outVoid())) ||
      FAILED(rowset->QueryInterface(IID_IAccessor, accessor.outVoid())))
    return false;
  DBORDINAL count = 0;
  DBCOLUMNINFO* columns = nullptr;
  OLECHAR* names = nullptr;
  HRESULT hr = info->GetColumnInfo(&count, &columns, &names);
  if (FAILED(hr)) {
    printFailure(hr);
    return false;
  }
  std::string header;
  // The names must be read before the frees below, because pwszName points into the block held by
  // names.
  for (DBORDINAL c = 0; c < count; ++c) header += (c ? "\t" : "") + AfxUtf8FromUtf16(columns[c].pwszName);
  printf("%s\n", header.c_str());
  size_t rowBytes = 0;
  std::vector<DBBINDING> bindings = CorvRowBindings(columns, count, &rowBytes);
  CoTaskMemFree(columns);
  CoTaskMemFree(names);
  HACCESSOR h = 0;
  hr = accessor->CreateAccessor(DBACCESSOR_ROWDATA, bindings.size(), bindings.data(), rowBytes, &h, nullptr);
  if (FAILED(hr)) {
    printFailure(hr);
    return false;
  }
  std::vector<BYTE> row(rowBytes + 8);
  bool ok = true;
  // Ctrl-C is noticed only here, so up to 1000 rows already fetched are still printed.
  while (!gInterrupted.load()) {
    DBCOUNTITEM got = 0;
    // Null at each pass, which asks the provider to allocate the handle array; it is freed at the
    // end of the pass.
    HROW* handles = nullptr;
    hr = rowset->GetNextRows(0, 0, 1000, &got, &handles);
    for (DBCOUNTITEM i = 0; i < got; ++i) {
      // Each row overwrites the same buffer, so its text has to be built before the next GetData.
      HRESULT read = rowset->GetData(handles[i], h, row.data());
      if (FAILED(read)) {
        printFailure(read);
        ok = false;
        break;
      }
      std::string line;
      for (size_t c = 0; c < bindings.size(); ++c) {
        DBSTATUS status;
        // Copied out with memcpy, because the offset in a byte buffer need not suit a direct read
        // of the type.
        memcpy(&status, row.data() + bindings[c].obStatus, sizeof status);
        line += (c ? "\t" : "") + CorvValueText(row.data() + bindings[c].obValue, status);
      }
      printf("%s\n", line.c_str());
    }
    // Reached after a failed GetData too, so the whole batch is released, including the rows that
    // were not printed.
    rowset->ReleaseRows(got, handles, nullptr, nullptr, nullptr);
    CoTaskMemFree(handles);
    if (FAILED(hr)) {
      printFailure(hr);
      ok = false;
    }
    // The end of the rowset is a success code other than S_OK and can come with rows. With 1500
    // rows the second pass gets 500, prints them and stops here.
    if (hr != S_OK || !ok) break;
  }
  accessor->ReleaseAccessor(h, nullptr);
  fflush(stdout);
  return ok && !gInterrupted.load();
}

bool runStatement(IDBCreateCommand* create, const Step& step) {
  ComPtr<ICommandText> command;
  HRESULT hr = create->CreateCommand(nullptr, IID_ICommandText, reinterpret_cast<IUnknown**>(command.out()));
  if (SUCCEEDED(hr)) hr = command->SetCommandText(DBGUID_DEFAULT, AfxUtf16FromUtf8(step.text).c_str());
  if (FAILED(hr)) {
    printFailure(hr);
    return false;
  }
  std::vector<BYTE> data;
  std::vector<DBBINDING> bindings;
  for (size_t i = 0; i < step.parameters.size(); ++i) {
    DBBINDING b;
    std::string why;
    // Each call appends to data, which may move the buffer. Its address is therefore taken only
    // after the last parameter, once the accessor exists. Ordinals start at 1.
    if (!CorvBindParameter(step.parameters[i], i + 1, &data, &b, &why)) {
      printf("corvoledb: %s\n", why.c_str());
      return false;
    }
    bindings.push_back(b);
  }
  DBPARAMS params{nullptr, 1, 0};
  ComPtr<IAccessor> accessor;
  if (!bindings.empty()) {
    command->QueryInterface(IID_IAccessor, accessor.outVoid());
    hr = accessor->CreateAccessor(DBACCESSOR_PARAMETERDATA, bindings.size(), bindings.data(), data.size(),
                                  &params.hAccessor, nullptr);
    if (FAILED(hr)) {
      printFailure(hr);
      return false;
    }
    params.pData = data.data();
  }
  ComPtr<ICommand> plain;
  command->QueryInterface(IID_ICommand, plain.outVoid());
  ComPtr<IRowset> rowset;
  DBROWCOUNT affected = 0;
  // Parameters are passed only when the step has some; otherwise the DBPARAMS block has neither
  // data nor an accessor.
  hr = plain->Execute(nullptr, IID_IRowset, bindings.empty() ? nullptr : &params, &affected,
                      reinterpret_cast<IUnknown**>(rowset.out()));
  if (FAILED(hr)) {
    printFailure(hr);
    return false;
  }
  // A statement without a result succeeds with a null rowset, and then the row count is the
  // answer. A negative count, meaning that it is not known, prints as 0.
  if (!rowset) {
    printf("%lld row(s) affected.\n", static_cast<long long>(affected > 0 ? affected : 0));
    fflush(stdout);
    return true;
  }
  return printRowset(rowset.get());
}

bool runSchema(IDBSchemaRowset* schemas, const Step& step) {
  // The last case stands for "types": parse lets no other kind through.
  const GUID& kind = step.text == "tables"    ? DBSCHEMA_TABLES
                     : step.text == "columns" ? DBSCHEMA_COLUMNS
                                              : DBSCHEMA_PROVIDER_TYPES;
  // The catalog (restriction 1) is never used: the given ones start at 2,
  // but the data type of PROVIDER_TYPES, which is its first.
  std::vector<VARIANT> restrictions(step.text == "types" ? 0 : 1);
  // For tables with "-" and T1 the array becomes empty, empty, T1: catalog, schema, name. For
  // types with 129 it is the single VT_I2 value 129.
  for (const std::string& r : step.restrictions) {
    VARIANT v{};
    if (r.empty()) {
      v.vt = VT_EMPTY;
    } else if (step.text == "types") {
      v.vt = VT_I2;
      v.iVal = SHORT(atoi(r.c_str()));
    } else {
      v.vt = VT_BSTR;
      v.bstrVal = SysAllocString(AfxUtf16FromUtf8(r).c_str());
    }
    restrictions.push_back(v);
  }
  ComPtr<IRowset> rowset;
  HRESULT hr = schemas->GetRowset(nullptr, kind, ULONG(restrictions.size()), restrictions.data(), IID_IRowset, 0,
                                  nullptr, reinterpret_cast<IUnknown**>(rowset.out()));
  // Frees the strings allocated above, whether or not GetRowset succeeded; the array stays the
  // caller's.
  for (VARIANT& v : restrictions) VariantClear(&v);
  if (FAILED(hr)) {
    printFailure(hr);
    return false;
  }
  return printRowset(rowset.get());
}

// The caller owns the string in the returned property and has to free it with VariantClear.
DBPROP textProperty(DBPROPID id, const std::string& text) {
  DBPROP p{};
  p.dwPropertyID = id;
  p.vValue.vt = VT_BSTR;
  p.vValue.bstrVal = SysAllocString(AfxUtf16FromUtf8(text).c_str());
  return p;
}

int run(const Options& o) {
  if (o.registerModules && !registerModules()) return 1;
  // With --register alone the program ends here, before a provider is created or a password asked
  // for.
  if (o.steps.empty()) return 0;
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(AfxUtf16FromUtf8(o.provider).c_str(), &clsid))) {
    printf("The provider %s is not registered (corvoledb --register registers it).\n", o.provider.c_str());
    return 1;
  }
  ComPtr<IDBInitialize> ds;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDBInitialize, ds.outVoid());
  if (FAILED(hr)) {
    printFailure(hr);
    return 1;
  }
  {
    // Asked for only after the provider was created, so an unregistered one fails without a
    // prompt.
    std::string secret = password();
    DBPROP props[] = {textProperty(DBPROP_INIT_LOCATION, o.location), textProperty(DBPROP_INIT_DATASOURCE, o.database),
                      textProperty(DBPROP_AUTH_USERID, o.user), textProperty(DBPROP_AUTH_PASSWORD, secret)};
    // textProperty has made its own copy by now. explicit_bzero is used because the compiler may
    // drop a plain memset of a string that is not read again.
    explicit_bzero(secret.data(), secret.size());
    DBPROPSET set{props, 4, DBPROPSET_DBINIT};
    ComPtr<IDBProperties> properties;
    ds->QueryInterface(IID_IDBProperties, properties.outVoid());
    hr = properties->SetProperties(1, &set);
    // Runs before hr is tested, so the strings are freed on failure as well.
    for (DBPROP& p : props) VariantClear(&p.vValue);
  }
  // Initialize needs the properties set first. Each later call runs only if the one before
  // succeeded, and the single test below reports the first failure.
  if (SUCCEEDED(hr)) hr = ds->Initialize();
  ComPtr<IDBCreateSession> sessions;
  ComPtr<IDBCreateCommand> commands;
  if (SUCCEEDED(hr)) hr = ds->QueryInterface(IID_IDBCreateSession, sessions.outVoid());
  if (SUCCEEDED(hr))
    hr = sessions->CreateSession(nullptr, IID_IDBCreateCommand, reinterpret_cast<IUnknown**>(commands.out()));
  if (FAILED(hr)) {
    printFailure(hr);
    return 1;
  }
  ComPtr<IDBSchemaRowset> schemas;
  commands->QueryInterface(IID_IDBSchemaRowset, schemas.outVoid());
  int status = 0;
  // A failed step sets the exit status to 1, but the following ones still run unless
  // --stop-on-error was given.
  for (const Step& step : o.steps) {
    // An interrupted rowset already returned false; this test also stops before the next step when
    // Ctrl-C came during a statement without rows.
    if (gInterrupted.load()) {
      status = 1;
      break;
    }
    bool ok = step.kind == Step::Statement ? runStatement(commands.get(), step) : runSchema(schemas.get(), step);
    if (!ok) {
      status = 1;
      if (o.stopOnError) break;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (int rc = parse(argc, argv, &options); rc != 0) return rc;
  // Ctrl-C ends the program once its objects are released: the running
  // statement finishes (the provider's Cancel does not interrupt it).
  struct sigaction action{};
  action.sa_handler = onInterrupt;
  sigaction(SIGINT, &action, nullptr);
  // The handler is in place before run asks for the password, so Ctrl-C at the prompt does not
  // kill the process while the terminal's echo is off.
  int status = run(options);
  fflush(stdout);
  return status;
}
