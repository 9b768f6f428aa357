package com.vorntechnology.talvo.remoteserver;

import com.vorntechnology.talvo.jniclient.ApiException;
import com.vorntechnology.talvo.nativeapi.NativeWrapper;
import java.io.IOException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.PathMatcher;
import java.text.SimpleDateFormat;
import java.util.ArrayList;
import java.util.Date;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Properties;

/** The service's other managers: accounts, its log, files and directories (inside talvo.roots only). */
final class Managers {
    private Managers() {}

    /** Accounts 1 (management) and 2 (service), in etc/accounts.properties (0600); passwords kept encrypted. */
    static final class Accounts implements Service.Node {
        private final Service service;
        private final Path file;
        private final Map<Integer, Service.Client> locks = new java.util.concurrent.ConcurrentHashMap<>();

        Accounts(Service service) {
            this.service = service;
            this.file = service.home().resolve("etc").resolve("accounts.properties");
        }

        @Override
        public String type() {
            return Records.API + "AccountManagerApi";
        }

        private Record account(int i) {
            Properties p = Props.load(file);
            Record r = Records.read(Records.account(), p, "account." + i + ".");
            return r.with("Exist", p.containsKey("account." + i + ".Name"));
        }

        @Override
        public Object call(Service.Client c, String method, Object[] a) {
            int i = Databases.integer(a.length > 0 ? a[0] : null);
            boolean known = i == 1 || i == 2;
            switch (method) {
                case "getAccount": return known ? service.entry(c, account(i)) : null;
                case "lockAccount":
                    return known && locks.putIfAbsent(i, c) == null ? service.entry(c, account(i)) : null;
                case "unlockAccount": {
                    Record r = service.record(c, a[1]);
                    try {
                        if (known && Databases.flag(a[2])) {
                            String password = r.text("Password");
                            // Stored as the console sends it (the encrypted form); a clear text is encrypted first.
                            if (!password.isEmpty() && service.crypto.decrypt(password) == null) {
                                password = service.crypto.encrypt(password);
                            }
                            synchronized (this) {
                                Properties p = Props.load(file);
                                p.setProperty("account." + i + ".Name", r.text("Name"));
                                p.setProperty("account." + i + ".DomainName", r.text("DomainName"));
                                p.setProperty("account." + i + ".Password", password);
                                Props.save(file, p, true);
                            }
                            service.log.add(SystemLog.MESSAGE, SystemLog.ACCOUNT_CHANGED, c.user, "Account " + i + " changed");
                        }
                    } finally {
                        locks.remove(i, c);
                    }
                    return null;
                }
                case "isLockedAccount": return locks.containsKey(i);
                case "isExistAccount": return known && account(i).flag("Exist");
                default: throw new ApiException(ApiException.INVALID, "No operation " + method + " on the accounts");
            }
        }
    }

    /** The service's log, by index from 0, oldest first. */
    static final class Logs implements Service.Node {
        private final Service service;

        Logs(Service service) {
            this.service = service;
        }

        @Override
        public String type() {
            return Records.API + "LogManagerApi";
        }

        @Override
        public Object call(Service.Client c, String method, Object[] a) {
            switch (method) {
                case "getLogAmount": return service.log.size();
                case "getLogEntry": {
                    SystemLog.Line l = service.log.get(Databases.integer(a[0]));
                    if (l == null) {
                        return null;
                    }
                    return service.entry(c, new Record(Records.REMOTE + "LogEntry").with("Type", l.type)
                            .with("Message", l.message).with("Date", l.date).with("Time", l.time)
                            .with("Number", l.number).with("UserName", l.user));
                }
                default: throw new ApiException(ApiException.INVALID, "No operation " + method + " on the log");
            }
        }
    }

    /** Files by path, through talvoutil: whole contents, and a rewrite under the file's lock. */
    static final class Files implements Service.Node {
        private final Service service;
        private int lockHandle = -1;
        private String lockedPath;

        Files(Service service) {
            this.service = service;
        }

        @Override
        public String type() {
            return Records.API + "FileApi";
        }

        synchronized void release() {
            if (lockHandle != -1) {
                NativeWrapper.unlock(lockHandle, null, false, new int[1]);
                lockHandle = -1;
            }
        }

        private static void check(int code, String what, String path) {
            if (code == 8110 || code == 8111) {
                throw new ApiException(ApiException.NOT_FOUND, "The file cannot be opened", path);
            }
            if (code != 0) {
                throw new ApiException(ApiException.FAILED, what + " failed (" + code + ")", path);
            }
        }

        @Override
        public synchronized Object call(Service.Client c, String method, Object[] a) {
            switch (method) {
                case "getFile": {
                    String path = service.settings.allowed(String.valueOf(a[0])).toString();
                    int[] rc = new int[1];
                    byte[] data = NativeWrapper.getData(path, rc);
                    check(rc[0], "Reading", path);
                    return data;
                }
                case "getEntry": {
                    Path p = service.settings.allowed(String.valueOf(a[0]));
                    if (!java.nio.file.Files.exists(p)) {
                        return null;
                    }
                    try {
                        return service.entry(c, new Record(Records.REMOTE + "FileEntry").with("AbsolutePath", p.toString())
                                .with("Size", java.nio.file.Files.size(p))
                                .with("LastModificationTime", java.nio.file.Files.getLastModifiedTime(p).toMillis()));
                    } catch (IOException e) {
                        throw new ApiException(ApiException.FAILED, "The file cannot be read", e.getMessage());
                    }
                }
                case "lockFile": {
                    String path = service.settings.allowed(String.valueOf(a[0])).toString();
                    if (lockHandle != -1) {
                        throw new ApiException(ApiException.INVALID, "A file is locked already", lockedPath);
                    }
                    int[] out = new int[2];
                    byte[] data = NativeWrapper.lock(path, out);
                    check(out[0], "Locking", path);
                    lockHandle = out[1];
                    lockedPath = path;
                    return data;
                }
                case "unlockFile": {
                    if (lockHandle == -1) {
                        throw new ApiException(ApiException.INVALID, "No file is locked");
                    }
                    int[] rc = new int[1];
                    boolean keep = Databases.flag(a[1]);
                    NativeWrapper.unlock(lockHandle, (byte[]) a[0], keep, rc);
                    lockHandle = -1;
                    check(rc[0], "Rewriting", lockedPath);
                    if (keep) {
                        service.log.add(SystemLog.MESSAGE, SystemLog.FILE_REWRITTEN, c.user, "File " + lockedPath + " rewritten");
                    }
                    return null;
                }
                case "createFile":
                    try {
                        java.nio.file.Files.createFile(service.settings.allowed(String.valueOf(a[0])));
                    } catch (IOException e) {
                        throw new ApiException(ApiException.FAILED, "The file cannot be created", e.getMessage());
                    }
                    return null;
                case "deleteFile":
                    try {
                        java.nio.file.Files.delete(service.settings.allowed(String.valueOf(a[0])));
                    } catch (IOException e) {
                        throw new ApiException(ApiException.FAILED, "The file cannot be deleted", e.getMessage());
                    }
                    return null;
                case "checkFileState":
                    return NativeWrapper.checkState(service.settings.allowed(String.valueOf(a[0])).toString());
                default: throw new ApiException(ApiException.INVALID, "No operation " + method + " on files");
            }
        }
    }

    /** A browsing position in the server's folders, with named glob filters. */
    static final class Directories implements Service.Node {
        private final Service service;
        private Path current;
        private final Map<String, String> filters = new LinkedHashMap<>();
        private String currentFilter = "All files";
        private List<Path> listing = new ArrayList<>();
        private int position;

        Directories(Service service) {
            this.service = service;
            this.current = service.home();
            filters.put("All files", "*");
        }

        @Override
        public String type() {
            return Records.API + "DirectoryManagerApi";
        }

        private Record entry(Path p) {
            boolean dir = java.nio.file.Files.isDirectory(p, LinkOption.NOFOLLOW_LINKS);
            double size = 0;
            long modified = 0;
            try {
                size = dir ? 0 : java.nio.file.Files.size(p);
                modified = java.nio.file.Files.getLastModifiedTime(p).toMillis();
            } catch (IOException e) {
                size = 0;
            }
            return new Record(Records.REMOTE + "DirectoryEntry").with("Directory", dir)
                    .with("LastModified", new SimpleDateFormat("yyyy-MM-dd HH:mm:ss").format(new Date(modified)))
                    .with("Size", size).with("EntryName", p.getFileName().toString()).with("FullPath", p.toString())
                    .with("Readable", java.nio.file.Files.isReadable(p)).with("Writeale", java.nio.file.Files.isWritable(p));
        }

        private void list() {
            listing = new ArrayList<>();
            PathMatcher m = FileSystems.getDefault().getPathMatcher("glob:" + filters.getOrDefault(currentFilter, "*"));
            try (DirectoryStream<Path> all = java.nio.file.Files.newDirectoryStream(current)) {
                for (Path p : all) {
                    if (java.nio.file.Files.isDirectory(p) || m.matches(p.getFileName())) {
                        listing.add(p);
                    }
                }
            } catch (IOException e) {
                throw new ApiException(ApiException.FAILED, "The folder cannot be read", e.getMessage());
            }
            listing.sort(null);
            position = 0;
        }

        private static String[] parts(Path p) {
            List<String> out = new ArrayList<>(List.of("/"));
            for (Path part : p) {
                out.add(part.toString());
            }
            return out.toArray(new String[0]);
        }

        @Override
        public synchronized Object call(Service.Client c, String method, Object[] a) {
            switch (method) {
                case "getCurrentPath": return current.toString();
                case "setCurrentPath": {
                    Path p = service.settings.allowed(String.valueOf(a[0]));
                    if (!java.nio.file.Files.isDirectory(p)) {
                        throw new ApiException(ApiException.NOT_FOUND, "No such folder", p.toString());
                    }
                    current = p;
                    return null;
                }
                case "getCurrentPathParsed": return parts(current);
                case "getRootDrives": return NativeWrapper.getRootDrives();
                case "getFilterNames": return filters.keySet().toArray(new String[0]);
                case "getCurrentFilterName": return currentFilter;
                case "setCurrentFilterName":
                    if (!filters.containsKey(String.valueOf(a[0]))) {
                        throw new ApiException(ApiException.NOT_FOUND, "No such filter", String.valueOf(a[0]));
                    }
                    currentFilter = String.valueOf(a[0]);
                    return null;
                case "addFilter": filters.put(String.valueOf(a[0]), String.valueOf(a[1])); return null;
                case "removeFilter": filters.remove(String.valueOf(a[0])); return null;
                case "getFirstDirectoryEntry": list(); return next(c);
                case "getNextDirectoryEntry": return next(c);
                case "getSeparatorCharacter": return (int) '/';
                case "createFolder":
                    try {
                        java.nio.file.Files.createDirectory(service.settings.allowed(String.valueOf(a[0])));
                    } catch (IOException e) {
                        throw new ApiException(ApiException.FAILED, "The folder cannot be made", e.getMessage());
                    }
                    return null;
                case "deleteEntry":
                    try {
                        java.nio.file.Files.delete(service.settings.allowed(String.valueOf(a[0])));
                    } catch (IOException e) {
                        throw new ApiException(ApiException.FAILED, "The entry cannot be deleted", e.getMessage());
                    }
                    return null;
                case "isDirectoryExist": return java.nio.file.Files.isDirectory(service.settings.allowed(String.valueOf(a[0])));
                case "isFileExist": return java.nio.file.Files.isRegularFile(service.settings.allowed(String.valueOf(a[0])));
                case "isSamePath": {
                    String x = service.settings.allowed(String.valueOf(a[0])).toString();
                    String y = service.settings.allowed(String.valueOf(a[1])).toString();
                    return x.equals(y) || NativeWrapper.isSameFile(x, y) == 1;
                }
                default: throw new ApiException(ApiException.INVALID, "No operation " + method + " on folders");
            }
        }

        private Object next(Service.Client c) {
            return position < listing.size() ? service.entry(c, entry(listing.get(position++))) : null;
        }
    }
}
