package com.vorntechnology.talvo.remoteserver;

import com.vorntechnology.talvo.jniclient.ApiException;
import com.vorntechnology.talvo.remote.ServerModifyEvent;
import com.vorntechnology.talvo.remote.ServerNotifyEvent;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Properties;
import java.util.concurrent.ConcurrentHashMap;
import java.util.regex.Pattern;

/**
 * The database side of the service: the storage of databases, each database with its configuration,
 * drives, PVDB document, engine instances (views) and service-manager sections, and the service-manager
 * configuration. A database is a folder data/&lt;name&gt; with database.properties and views.properties;
 * its engine files lie in its path (the same folder unless it names another inside the roots). Every
 * change happens under its database's lock; its events go out after (Service.fire queues them).
 */
final class Databases {
    private static final Pattern NAME = Pattern.compile("[A-Za-z][A-Za-z0-9_]{0,30}");

    private Databases() {}

    static void refuse(String what) {
        throw new ApiException(ApiException.INVALID, what);
    }

    static void notAvailable(String what) {
        throw new ApiException(ApiException.NOT_AVAILABLE, "not available on this server", what);
    }

    static int integer(Object o) {
        return o instanceof Integer ? (Integer) o : 0;
    }

    static boolean flag(Object o) {
        return Boolean.TRUE.equals(o);
    }

    /** getFirst/getNext positions, one per client. */
    static final class Positions {
        private final Map<Long, Integer> at = new ConcurrentHashMap<>();

        <T> T first(Service.Client c, List<T> items) {
            at.put(c.id, 0);
            return next(c, items);
        }

        <T> T next(Service.Client c, List<T> items) {
            int i = at.getOrDefault(c.id, items.size());
            at.put(c.id, i + 1);
            return i < items.size() ? items.get(i) : null;
        }
    }

    /** The lock of an object for editing: which client holds it. */
    static final class EditLock {
        private Service.Client holder;

        synchronized boolean take(Service.Client c) {
            if (holder != null && holder != c) {
                return false;
            }
            holder = c;
            return true;
        }

        synchronized void release(Service.Client c) {
            if (holder == c) {
                holder = null;
            }
        }

        synchronized boolean held() {
            return holder != null;
        }
    }

    static final class Storage implements Service.Node {
        private final Service service;
        private final Map<String, Database> byName = new ConcurrentHashMap<>();
        private final Positions positions = new Positions();
        final SkarvelConfig skarvelConfig;

        Storage(Service service) {
            this.service = service;
            skarvelConfig = new SkarvelConfig(service);
            Path data = service.home().resolve("data");
            try (DirectoryStream<Path> dirs = Files.newDirectoryStream(data)) {
                for (Path d : dirs) {
                    if (Files.exists(d.resolve("database.properties"))) {
                        Database db = new Database(service, this, d);
                        byName.put(db.name(), db);
                    }
                }
            } catch (IOException e) {
                throw new IllegalStateException("cannot read " + data, e);
            }
        }

        List<Database> databases() {
            List<Database> all = new ArrayList<>(byName.values());
            all.sort((a, b) -> a.name().compareTo(b.name()));
            return all;
        }

        @Override
        public String type() {
            return Records.API + "DatabaseStorageApi";
        }

        boolean portUsed(int port, View except) {
            for (Database d : databases()) {
                for (View v : d.views()) {
                    if (v != except && v.port() == port) {
                        return true;
                    }
                }
            }
            return false;
        }

        @Override
        public Object call(Service.Client c, String method, Object[] a) {
            switch (method) {
                case "getHandle": return service.handleOf(this);
                case "getFirstDatabase": return service.ref(positions.first(c, databases()));
                case "getNextDatabase": return service.ref(positions.next(c, databases()));
                case "lockNewDatabase": return service.entry(c, Records.database());
                case "unlockNewDatabase":
                    if (flag(a[1])) {
                        create(c, service.record(c, a[0]), flag(a[2]));
                    }
                    return null;
                case "isUniqueDbName": return !byName.containsKey(String.valueOf(a[0]));
                case "isUniquePort": return !portUsed(integer(a[0]), null);
                case "generateNextPort": {
                    int port = 5100;
                    while (portUsed(port, null)) {
                        port++;
                    }
                    return port;
                }
                // The console's handler stays on the client: these never reach the service.
                case "isListenerAttached": return false;
                case "addListener":
                case "removeListener": return null;
                case "getSkarvelConfig": return service.ref(skarvelConfig);
                default: throw new ApiException(ApiException.INVALID, "No operation " + method + " on the storage");
            }
        }

        private void create(Service.Client c, Record r, boolean existing) {
            String name = r.text("Name");
            if (!NAME.matcher(name).matches()) {
                refuse("A database name is a letter and up to 30 letters, digits or underscores");
            }
            Path folder = service.home().resolve("data").resolve(name);
            String given = r.text("Path");
            Path path = given.isEmpty() ? folder : service.settings.allowed(given);
            Database db;
            synchronized (this) {
                if (byName.containsKey(name)) {
                    refuse("A database " + name + " exists");
                }
                try {
                    if (existing && !Files.isDirectory(path)) {
                        throw new ApiException(ApiException.NOT_FOUND, "No database files in " + path);
                    }
                    Files.createDirectories(path);
                    Files.createDirectories(folder);
                } catch (IOException e) {
                    throw new ApiException(ApiException.FAILED, "The database folder cannot be made", e.getMessage());
                }
                Properties p = new Properties();
                p.setProperty("name", name);
                p.setProperty("path", path.toString());
                p.setProperty("PvdbState", Integer.toString(r.integer("PvdbState")));
                Props.save(folder.resolve("database.properties"), p, false);
                db = new Database(service, this, folder);
                byName.put(name, db);
            }
            service.log.add(SystemLog.MESSAGE, SystemLog.DATABASE_CREATED, c.user,
                            "Database " + name + (existing ? " registered at " : " created at ") + path);
            service.modified(c, this, db, ServerModifyEvent.ADDED);
        }

        void remove(Service.Client c, Database db) {
            byName.remove(db.name());
            service.log.add(SystemLog.MESSAGE, SystemLog.DATABASE_DELETED, c.user, "Database " + db.name() + " deleted");
            service.modified(c, this, db, ServerModifyEvent.DELETED);
            service.forget(db);
        }
    }

    static final class Database implements Service.Node {
        private final Service service;
        private final Storage storage;
        private final Path folder;
        private final Properties props;
        private final List<View> views = new ArrayList<>();
        private final List<Section> sections = new ArrayList<>();
        private final Positions viewPositions = new Positions();
        private final Positions sectionPositions = new Positions();
        private final EditLock edit = new EditLock();
        final Config config;
        final Pvdb pvdb;

        Database(Service service, Storage storage, Path folder) {
            this.service = service;
            this.storage = storage;
            this.folder = folder;
            this.props = Props.load(folder.resolve("database.properties"));
            this.config = new Config(service, this);
            this.pvdb = new Pvdb(service, this);
            Properties v = Props.load(folder.resolve("views.properties"));
            for (String n : v.getProperty("views", "").split(",")) {
                if (!n.isEmpty()) {
                    views.add(new View(service, this, Records.read(Records.view(), v, "view." + n + ".")));
                }
            }
            Properties s = Props.load(folder.resolve("skarvel.properties"));
            for (String n : s.getProperty("sections", "").split(",")) {
                if (!n.isEmpty()) {
                    sections.add(new Section(service, this, Records.read(Records.skarvel(), s, "section." + n + ".")));
                }
            }
        }

        String name() {
            return props.getProperty("name");
        }

        Path enginePath() {
            return Path.of(props.getProperty("path", folder.toString()));
        }

        Path folder() {
            return folder;
        }

        int cache() {
            return Props.integer(props, "cache", 64);
        }

        Properties props() {
            return props;
        }

        synchronized List<View> views() {
            return new ArrayList<>(views);
        }

        synchronized void save() {
            Props.save(folder.resolve("database.properties"), props, false);
            Properties v = new Properties();
            List<String> names = new ArrayList<>();
            for (View view : views) {
                names.add(view.name());
                Records.write(view.record(), v, "view." + view.name() + ".", List.of("Name", "Port", "Type", "Connection",
                        "Host", "AutoStartUp", "Cache", "CacheMin", "CacheMax", "EntryPoint", "TF", "Mtfs", "Mtfr",
                        "DbFileName"));
            }
            v.setProperty("views", String.join(",", names));
            Props.save(folder.resolve("views.properties"), v, false);
            Properties s = new Properties();
            names = new ArrayList<>();
            for (Section section : sections) {
                names.add(section.name());
                Records.write(section.record, s, "section." + section.name() + ".", new ArrayList<>(section.record.values.keySet()));
            }
            s.setProperty("sections", String.join(",", names));
            Props.save(folder.resolve("skarvel.properties"), s, false);
        }

        /** The entry as the console reads it: name, path, size, state (3 when the files are missing). */
        Record entry() {
            Path path = enginePath();
            double size = 0;
            boolean files = false;
            try (DirectoryStream<Path> all = Files.newDirectoryStream(path)) {
                for (Path f : all) {
                    String n = f.getFileName().toString();
                    if (n.endsWith(".properties") || n.equals("pvdb.txt")) {
                        continue;
                    }
                    files = true;
                    if (Files.isRegularFile(f)) {
                        size += Files.size(f);
                    }
                }
            } catch (IOException e) {
                files = false;
            }
            String full = path.resolve(name()).toString();
            return Records.database().with("Name", name()).with("Path", path.toString()).with("FullPathWithoutExt", full)
                    .with("PvdbState", Props.integer(props, "PvdbState", 1)).with("PrimaryFileSize", size / (1 << 20))
                    .with("Handle", service.handleOf(this)).with("State", files ? 0 : 3);
        }

        @Override
        public String type() {
            return Records.API + "DatabaseApi";
        }

        @Override
        public Object call(Service.Client c, String method, Object[] a) {
            switch (method) {
                case "getHandle": return service.handleOf(this);
                case "isLocked": return edit.held();
                case "lock": return edit.take(c) ? service.entry(c, entry()) : null;
                case "getEntry": return service.entry(c, entry());
                case "unlock": {
                    Record r = service.record(c, a[0]);
                    if (flag(a[1])) {
                        synchronized (this) {
                            if (!r.text("Name").equals(name())) {
                                edit.release(c);
                                refuse("A database keeps its name");
                            }
                            props.setProperty("PvdbState", Integer.toString(r.integer("PvdbState")));
                            save();
                        }
                        service.log.add(SystemLog.MESSAGE, SystemLog.DATABASE_CHANGED, c.user, "Database " + name() + " changed");
                        service.modified(c, storage, this, ServerModifyEvent.CHANGED);
                    }
                    edit.release(c);
                    return null;
                }
                case "deleteDatabase": {
                    synchronized (this) {
                        for (View v : views) {
                            if (service.engines.isRunning(v)) {
                                refuse("An instance of " + name() + " runs");
                            }
                        }
                        for (String f : new String[] {"database.properties", "views.properties", "skarvel.properties"}) {
                            try {
                                Files.deleteIfExists(folder.resolve(f));
                            } catch (IOException e) {
                                throw new ApiException(ApiException.FAILED, "The database cannot be deleted", e.getMessage());
                            }
                        }
                    }
                    storage.remove(c, this);
                    return null;
                }
                case "getConfig": return service.ref(config);
                case "getPVDB": return service.ref(pvdb);
                case "getFirstView": return service.ref(viewPositions.first(c, views()));
                case "getNextView": return service.ref(viewPositions.next(c, views()));
                case "lockNewView":
                    return service.entry(c, Records.view().with("DbPath", enginePath().toString())
                            .with("Port", (Integer) storage.call(c, "generateNextPort", new Object[0])));
                case "unlockNewView":
                    if (flag(a[1])) {
                        addView(c, service.record(c, a[0]));
                    }
                    return null;
                case "lockNewSkarvel": return service.entry(c, Records.skarvel().with("DbPath", enginePath().toString()));
                case "unlockNewSkarvel":
                    if (flag(a[1])) {
                        Record r = service.record(c, a[0]).copy();
                        if (!NAME.matcher(r.text("Name")).matches()) {
                            refuse("A section name is a letter and up to 30 letters, digits or underscores");
                        }
                        Section s;
                        synchronized (this) {
                            s = new Section(service, this, r);
                            sections.add(s);
                            save();
                        }
                        service.modified(c, this, s, ServerModifyEvent.ADDED);
                    }
                    return null;
                case "getFirstSkarvel": return service.ref(sectionPositions.first(c, sections()));
                case "getNextSkarvel": return service.ref(sectionPositions.next(c, sections()));
                default: throw new ApiException(ApiException.INVALID, "No operation " + method + " on a database");
            }
        }

        synchronized List<Section> sections() {
            return new ArrayList<>(sections);
        }

        private void addView(Service.Client c, Record given) {
            Record r = given.copy();
            String name = r.text("Name");
            if (!NAME.matcher(name).matches()) {
                refuse("An instance name is a letter and up to 30 letters, digits or underscores");
            }
            int port = r.integer("Port");
            if (port < 1 || port > 65535) {
                refuse("An instance's port lies in 1 to 65535");
            }
            if (r.text("Connection").isEmpty()) {
                r.values.put("Connection", name.toUpperCase(java.util.Locale.ROOT));
            }
            View v;
            synchronized (this) {
                for (View other : views) {
                    if (other.name().equalsIgnoreCase(name)) {
                        refuse("An instance " + name + " exists");
                    }
                }
                if (storage.portUsed(port, null)) {
                    refuse("The port " + port + " is taken by another instance");
                }
                v = new View(service, this, r);
                views.add(v);
                save();
            }
            service.log.add(SystemLog.MESSAGE, SystemLog.VIEW_CREATED, c.user,
                            "Instance " + name + " of " + name() + " created on port " + port);
            service.modified(c, this, v, ServerModifyEvent.ADDED);
        }

        void removeView(Service.Client c, View v) {
            synchronized (this) {
                views.remove(v);
                save();
            }
            service.log.add(SystemLog.MESSAGE, SystemLog.VIEW_DELETED, c.user, "Instance " + v.name() + " deleted");
            service.modified(c, this, v, ServerModifyEvent.DELETED);
            service.forget(v);
        }

        void removeSection(Service.Client c, Section s) {
            synchronized (this) {
                sections.remove(s);
                save();
            }
            service.modified(c, this, s, ServerModifyEvent.DELETED);
            service.forget(s);
        }
    }

    /** An engine instance of a database: a connection section and a corvaned on its port. */
    static final class View implements Service.Node {
        private final Service service;
        private final Database database;
        private final Record record;
        private final EditLock edit = new EditLock();

        View(Service service, Database database, Record record) {
            this.service = service;
            this.database = database;
            this.record = record;
        }

        String name() {
            return record.text("Name");
        }

        String connection() {
            return record.text("Connection");
        }

        int port() {
            return record.integer("Port");
        }

        Database database() {
            return database;
        }

        Record record() {
            return record;
        }

        Record entry() {
            boolean running = service.engines.isRunning(this);
            return record.copy().with("Handle", service.handleOf(this)).with("DbPath", database.enginePath().toString())
                    .with("State", running ? 2 : 0).with("Running", running)
                    .with("MainView", database.views().indexOf(this) == 0);
        }

        /** The engine ended by itself (or by kill). */
        void ended() {
            service.log.add(SystemLog.MESSAGE, SystemLog.VIEW_STOPPED, "", "Instance " + name() + " stopped");
            service.notified(null, this, ServerNotifyEvent.STOPPED);
        }

        @Override
        public String type() {
            return Records.API + "DatabaseViewApi";
        }

        @Override
        public Object call(Service.Client c, String method, Object[] a) {
            switch (method) {
                case "getHandle": return service.handleOf(this);
                case "isLocked": return edit.held();
                case "lock": return edit.take(c) ? service.entry(c, entry()) : null;
                case "getEntry": return service.entry(c, entry());
                case "unlock": {
                    Record r = service.record(c, a[0]);
                    try {
                        if (flag(a[1])) {
                            change(c, r);
                        }
                    } finally {
                        edit.release(c);
                    }
                    return null;
                }
                case "startup":
                    synchronized (this) {
                        service.engines.start(this);
                    }
                    service.log.add(SystemLog.MESSAGE, SystemLog.VIEW_STARTED, c.user,
                                    "Instance " + name() + " of " + database.name() + " started on port " + port());
                    service.notified(c, this, ServerNotifyEvent.STARTED);
                    return null;
                case "shutdown":
                case "kill":
                    // The engine is ended by signal: its own SHUTDOWN needs no database login here.
                    synchronized (this) {
                        service.engines.stop(this, method.equals("kill"));
                    }
                    service.log.add(SystemLog.MESSAGE, SystemLog.VIEW_STOPPED, c.user,
                                    "Instance " + name() + " of " + database.name() + " stopped");
                    service.notified(c, this, ServerNotifyEvent.STOPPED);
                    return null;
                case "deleteView":
                    if (service.engines.isRunning(this)) {
                        refuse("The instance runs");
                    }
                    database.removeView(c, this);
                    return null;
                case "applyChange":
                case "applyChange1":
                case "compact":
                case "keepChange":
                    notAvailable(method);
                    return null;
                default: throw new ApiException(ApiException.INVALID, "No operation " + method + " on an instance");
            }
        }

        private void change(Service.Client c, Record r) {
            int port = r.integer("Port");
            if (port < 1 || port > 65535 || service.storage.portUsed(port, this)) {
                refuse("The port " + port + " is not free");
            }
            synchronized (database) {
                for (String key : List.of("Port", "Type", "Connection", "AutoStartUp", "Cache", "CacheMin", "CacheMax",
                                          "EntryPoint", "TF", "Mtfs", "Mtfr", "DbFileName", "Host")) {
                    record.values.put(key, r.values.get(key));
                }
                database.save();
            }
            service.log.add(SystemLog.MESSAGE, SystemLog.VIEW_CHANGED, c.user, "Instance " + name() + " changed");
            service.modified(c, database, this, ServerModifyEvent.CHANGED);
        }
    }

    /** The configuration of a database and its drives. */
    static final class Config implements Service.Node {
        private final Service service;
        private final Database database;
        private final EditLock edit = new EditLock();
        private final Map<Integer, Service.Client> driveLocks = new ConcurrentHashMap<>();
        private final Positions positions = new Positions();

        Config(Service service, Database database) {
            this.service = service;
            this.database = database;
        }

        Record entry() {
            return Records.read(Records.config(), database.props(), "config.").with("Handle", service.handleOf(this));
        }

        List<Record> drives() {
            List<Record> out = new ArrayList<>();
            Properties p = database.props();
            for (int i = 0; p.containsKey("drive." + i + ".Path"); i++) {
                Record d = Records.read(Records.drive(), p, "drive." + i + ".").with("DriveIndex", i);
                long files = 0;
                double size = 0;
                try (DirectoryStream<Path> all = Files.newDirectoryStream(Path.of(d.text("Path")))) {
                    for (Path f : all) {
                        files++;
                        size += Files.isRegularFile(f) ? Files.size(f) : 0;
                    }
                } catch (IOException e) {
                    files = 0;
                }
                out.add(d.with("NumberOfFiles", (int) files).with("FilesSize", size / (1 << 20)));
            }
            return out;
        }

        @Override
        public String type() {
            return Records.API + "DatabaseConfigApi";
        }

        private Object putDrive(Service.Client c, Record r, int index) {
            String path = service.settings.allowed(r.text("Path")).toString();
            synchronized (database) {
                Properties p = database.props();
                p.setProperty("drive." + index + ".Path", path);
                p.setProperty("drive." + index + ".MaxSize", Double.toString(r.number("MaxSize")));
                database.save();
            }
            service.modified(c, database, this, ServerModifyEvent.CHANGED);
            return null;
        }

        @Override
        public Object call(Service.Client c, String method, Object[] a) {
            switch (method) {
                case "getHandle": return service.handleOf(this);
                case "isLocked": return edit.held();
                case "lock": return edit.take(c) ? service.entry(c, entry()) : null;
                case "getEntry": return service.entry(c, entry());
                case "unlock": {
                    Record r = service.record(c, a[0]);
                    if (flag(a[1])) {
                        synchronized (database) {
                            Records.write(r, database.props(), "config.", List.of("TempDrivePath", "TempDriveSize"));
                            database.save();
                        }
                        service.modified(c, database, this, ServerModifyEvent.CHANGED);
                    }
                    edit.release(c);
                    return null;
                }
                case "getFirstDrive": return service.entry(c, positions.first(c, drives()));
                case "getNextDrive": return service.entry(c, positions.next(c, drives()));
                case "lockNewDrive": return service.entry(c, Records.drive().with("DriveIndex", drives().size()));
                case "unlockNewDrive":
                    return flag(a[1]) ? putDrive(c, service.record(c, a[0]), drives().size()) : null;
                case "lockDrive": {
                    int i = integer(a[0]);
                    List<Record> all = drives();
                    if (i < 0 || i >= all.size() || driveLocks.putIfAbsent(i, c) != null) {
                        return null;
                    }
                    return service.entry(c, all.get(i));
                }
                case "unlockDrive": {
                    Record r = service.record(c, a[0]);
                    int i = r.integer("DriveIndex");
                    try {
                        if (flag(a[1])) {
                            putDrive(c, r, i);
                        }
                    } finally {
                        driveLocks.remove(i, c);
                    }
                    return null;
                }
                case "isDriveLocked": return driveLocks.containsKey(integer(a[0]));
                case "deleteDrive": {
                    int i = integer(a[0]);
                    synchronized (database) {
                        List<Record> all = drives();
                        if (i < 0 || i >= all.size()) {
                            refuse("No drive " + i);
                        }
                        all.remove(i);
                        Properties p = database.props();
                        p.keySet().removeIf(k -> k.toString().startsWith("drive."));
                        for (int j = 0; j < all.size(); j++) {
                            p.setProperty("drive." + j + ".Path", all.get(j).text("Path"));
                            p.setProperty("drive." + j + ".MaxSize", Double.toString(all.get(j).number("MaxSize")));
                        }
                        database.save();
                    }
                    service.modified(c, database, this, ServerModifyEvent.CHANGED);
                    return null;
                }
                default: throw new ApiException(ApiException.INVALID, "No operation " + method + " on a configuration");
            }
        }
    }

    /** The PVDB document of a database, and the snapshot utility run on it. */
    static final class Pvdb implements Service.Node {
        private final Service service;
        private final Database database;

        Pvdb(Service service, Database database) {
            this.service = service;
            this.database = database;
        }

        @Override
        public String type() {
            return Records.API + "DatabasePVDBApi";
        }

        @Override
        public Object call(Service.Client c, String method, Object[] a) {
            Path doc = database.folder().resolve("pvdb.txt");
            try {
                switch (method) {
                    case "getData": return Files.exists(doc) ? Files.readString(doc, StandardCharsets.UTF_8) : "";
                    case "setData":
                        synchronized (database) {
                            Files.writeString(doc, String.valueOf(a[0]), StandardCharsets.UTF_8);
                        }
                        service.modified(c, database, this, ServerModifyEvent.CHANGED);
                        return null;
                    case "startup": return runMerge(c, String.valueOf(a[0]));
                    default: throw new ApiException(ApiException.INVALID, "No operation " + method + " on a PVDB");
                }
            } catch (IOException e) {
                throw new ApiException(ApiException.FAILED, method + " failed", e.getMessage());
            }
        }

        private Object runMerge(Service.Client c, String arguments) throws IOException {
            Path program = service.settings.program("corvmerge");
            if (!Files.isExecutable(program)) {
                notAvailable(program + " is missing");
            }
            List<String> cmd = new ArrayList<>(List.of(program.toString()));
            for (String s : arguments.trim().split("\\s+")) {
                if (!s.isEmpty()) {
                    cmd.add(s);
                }
            }
            ProcessBuilder pb = new ProcessBuilder(cmd).redirectErrorStream(true);
            pb.environment().put("CORVANE", "SUPPORT:" + service.home().resolve("support"));
            Process p = pb.start();
            int handle = service.handleOf(this);
            try (java.io.BufferedReader r = new java.io.BufferedReader(
                    new java.io.InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8))) {
                String line;
                while ((line = r.readLine()) != null) {
                    service.fire(com.vorntechnology.talvo.common.RemoteListener.PVDB_LOG, handle, c.clientHandle, 0, 0, line);
                }
            }
            try {
                int rc = p.waitFor();
                service.log.add(rc == 0 ? SystemLog.MESSAGE : SystemLog.ERROR, SystemLog.PVDB, c.user,
                                "corvmerge " + arguments + " ended with " + rc);
                service.fire(com.vorntechnology.talvo.common.RemoteListener.PVDB_NOTIFY, handle, c.clientHandle, 0,
                             rc == 0 ? 1 : 2, "");
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            return null;
        }
    }

    /** A service-manager section of a database: a record; its programs run when the installation has them. */
    static final class Section implements Service.Node {
        private final Service service;
        private final Database database;
        final Record record;
        private final EditLock edit = new EditLock();
        private Process process;

        Section(Service service, Database database, Record record) {
            this.service = service;
            this.database = database;
            this.record = record;
        }

        String name() {
            return record.text("Name");
        }

        @Override
        public String type() {
            return Records.API + "DatabaseSkarvelApi";
        }

        private Record entry() {
            boolean running = process != null && process.isAlive();
            return record.copy().with("Handle", service.handleOf(this)).with("Running", running)
                    .with("State", running ? 1 : record.integer("State") == 3 ? 3 : 2);
        }

        @Override
        public Object call(Service.Client c, String method, Object[] a) {
            switch (method) {
                case "getHandle": return service.handleOf(this);
                case "isLocked": return edit.held();
                case "lock": return edit.take(c) ? service.entry(c, entry()) : null;
                case "getEntry": return service.entry(c, entry());
                case "unlock": {
                    Record r = service.record(c, a[0]);
                    if (flag(a[1])) {
                        synchronized (database) {
                            for (String key : new ArrayList<>(r.values.keySet())) {
                                if (!key.equals("Name") && !key.equals("Handle")) {
                                    record.values.put(key, r.values.get(key));
                                }
                            }
                            database.save();
                        }
                        service.modified(c, database, this, ServerModifyEvent.CHANGED);
                    }
                    edit.release(c);
                    return null;
                }
                case "deleteSkarvel":
                    database.removeSection(c, this);
                    return null;
                case "startup": {
                    Path program = service.settings.program("skarvel");
                    if (!Files.isExecutable(program)) {
                        notAvailable(program + " is missing");
                    }
                    synchronized (this) {
                        if (process == null || !process.isAlive()) {
                            ProcessBuilder pb = new ProcessBuilder(program.toString(), name());
                            pb.environment().put("CORVANE", "SUPPORT:" + service.home().resolve("support"));
                            pb.redirectErrorStream(true).redirectOutput(ProcessBuilder.Redirect.appendTo(
                                    service.home().resolve("log").resolve("skarvel-" + name() + ".out").toFile()));
                            try {
                                process = pb.start();
                            } catch (IOException e) {
                                throw new ApiException(ApiException.FAILED, "skarvel cannot be started", e.getMessage());
                            }
                        }
                    }
                    service.notified(c, this, ServerNotifyEvent.STARTED);
                    return null;
                }
                case "kill":
                    synchronized (this) {
                        if (process == null || !process.isAlive()) {
                            notAvailable("the section does not run here");
                        }
                        process.destroyForcibly();
                    }
                    service.notified(c, this, ServerNotifyEvent.STOPPED);
                    return null;
                case "shutdown":
                case "refresh":
                case "rollLog":
                    // The tools take a database password on their command line, where every user of the
                    // machine could read it.
                    notAvailable(method);
                    return null;
                default: throw new ApiException(ApiException.INVALID, "No operation " + method + " on a section");
            }
        }
    }

    /** The service-manager configuration of the server: nodes and subclasses. */
    static final class SkarvelConfig implements Service.Node {
        private final Service service;
        private final Path file;
        private final List<Record> nodes = new ArrayList<>();
        private final List<Record> subclasses = new ArrayList<>();
        private final Positions nodePositions = new Positions();
        private final Positions subclassPositions = new Positions();

        SkarvelConfig(Service service) {
            this.service = service;
            this.file = service.home().resolve("etc").resolve("skarvel.properties");
            Properties p = Props.load(file);
            for (int i = 0; p.containsKey("node." + i + ".Name"); i++) {
                nodes.add(Records.read(Records.node(), p, "node." + i + "."));
            }
            for (int i = 0; p.containsKey("subclass." + i + ".ClassName"); i++) {
                subclasses.add(Records.read(Records.subclass(), p, "subclass." + i + "."));
            }
        }

        private synchronized void save() {
            Properties p = new Properties();
            for (int i = 0; i < nodes.size(); i++) {
                Records.write(nodes.get(i), p, "node." + i + ".", new ArrayList<>(nodes.get(i).values.keySet()));
            }
            for (int i = 0; i < subclasses.size(); i++) {
                Records.write(subclasses.get(i), p, "subclass." + i + ".",
                              new ArrayList<>(subclasses.get(i).values.keySet()));
            }
            Props.save(file, p, false);
        }

        @Override
        public String type() {
            return Records.API + "SkarvelConfigApi";
        }

        /** lockX(i): a copy of record i to edit, or a new one past the last; unlockX puts it at its index. */
        private Object list(Service.Client c, List<Record> items, Positions pos, Record fresh, String op, Object[] a) {
            synchronized (this) {
                switch (op) {
                    case "lock": {
                        int i = integer(a[0]);
                        if (i < 0) {
                            return null;
                        }
                        Record r = i < items.size() ? items.get(i).copy() : fresh;
                        return service.entry(c, r.with("Handle", i));
                    }
                    case "unlock": {
                        Record r = service.record(c, a[0]);
                        if (flag(a[1])) {
                            int i = r.integer("Handle");
                            if (i < items.size()) {
                                items.set(i, r.copy());
                            } else {
                                items.add(r.copy().with("Handle", items.size()));
                            }
                            save();
                            service.modified(c, this, null, ServerModifyEvent.CHANGED);
                        }
                        return null;
                    }
                    case "delete": {
                        int i = integer(a[0]);
                        if (i >= 0 && i < items.size()) {
                            items.remove(i);
                            for (int j = 0; j < items.size(); j++) {
                                items.get(j).values.put("Handle", j);
                            }
                            save();
                            service.modified(c, this, null, ServerModifyEvent.DELETED);
                        }
                        return null;
                    }
                    case "first": return service.entry(c, copyOf(pos.first(c, items)));
                    default: return service.entry(c, copyOf(pos.next(c, items)));
                }
            }
        }

        private static Record copyOf(Record r) {
            return r == null ? null : r.copy();
        }

        @Override
        public Object call(Service.Client c, String method, Object[] a) {
            switch (method) {
                case "lockNode": return list(c, nodes, nodePositions, Records.node(), "lock", a);
                case "unlockNode": return list(c, nodes, nodePositions, null, "unlock", a);
                case "deleteNode": return list(c, nodes, nodePositions, null, "delete", a);
                case "getFirstNode": return list(c, nodes, nodePositions, null, "first", a);
                case "getNextNode": return list(c, nodes, nodePositions, null, "next", a);
                case "lockSubclass": return list(c, subclasses, subclassPositions, Records.subclass(), "lock", a);
                case "unlockSubclass": return list(c, subclasses, subclassPositions, null, "unlock", a);
                case "deleteSubclass": return list(c, subclasses, subclassPositions, null, "delete", a);
                case "getFirstSubclass": return list(c, subclasses, subclassPositions, null, "first", a);
                case "getNextSubclass": return list(c, subclasses, subclassPositions, null, "next", a);
                default: throw new ApiException(ApiException.INVALID, "No operation " + method + " on the configuration");
            }
        }
    }
}
