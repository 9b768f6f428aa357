package com.vorntechnology.talvo.remoteserver;

import java.util.ArrayList;
import java.util.List;
import java.util.Properties;

/** The entry kinds with their values and defaults, and their stored form. */
final class Records {
    static final String REMOTE = "com/vorntechnology/talvo/remote/";
    static final String API = "com/vorntechnology/talvo/jniclient/api/";

    private Records() {}

    static Record database() {
        return new Record(REMOTE + "DatabaseEntry").with("Name", "").with("Path", "").with("FullPathWithoutExt", "")
                .with("PvdbState", 1).with("PrimaryFileSize", 0.0).with("Handle", 0).with("Host", "localhost")
                .with("State", 0);
    }

    static Record config() {
        return new Record(REMOTE + "DatabaseConfigEntry").with("Compatible", true).with("TempDrivePath", "")
                .with("TempDriveSize", 0.0).with("RecordSize", 1048576).with("MaxFileSizeMB", 2048)
                .with("TimeStamp", "").with("Handle", 0).with("State", 0);
    }

    static Record drive() {
        return new Record(REMOTE + "DatabaseDriveEntry").with("Path", "").with("MaxSize", 0.0).with("DriveIndex", 0)
                .with("NumberOfFiles", 0).with("FilesSize", 0.0);
    }

    static Record view() {
        return new Record(REMOTE + "DatabaseViewEntry").with("AutoStartUp", false).with("Handle", 0).with("Name", "")
                .with("Type", 1).with("Host", "127.0.0.1").with("Port", 0).with("State", 0).with("PortRange", 1)
                .with("DbPath", "").with("DbFileName", "").with("EntryPoint", -1).with("RunningEntryPoint", -1)
                .with("FileSeparator", '/').with("MainView", false).with("Connection", "").with("Running", false)
                .with("Cache", 64).with("CacheMin", 16).with("CacheMax", 4096).with("CorvisqlmState", 0)
                .with("CompactState", 0).with("TF", "").with("Mtfs", 0).with("Mtfr", 0).with("UpdateFileName", "")
                .with("UpdateFileNameEmpty", true).with("CorvisqlmRunning", false).with("CompactRunning", false);
    }

    static Record skarvel() {
        return new Record(REMOTE + "DatabaseSkarvelEntry").with("Name", "").with("AutoStartUp", false)
                .with("RestartOnCrash", false).with("RestartAttemptsOnCrash", 0).with("ExecMode", 0)
                .with("ExecClass", "").with("Connection", "").with("Handle", 0).with("Type", 1)
                .with("Host", "127.0.0.1").with("Port", 0).with("State", 3).with("PortRange", 1).with("DbPath", "")
                .with("DbFileName", "").with("EntryPoint", -1).with("RunningEntryPoint", -1).with("FileSeparator", '/')
                .with("MainView", false).with("Running", false);
    }

    static Record node() {
        return new Record(REMOTE + "NodeEntry").with("Handle", 0).with("Host", "").with("Port", 0).with("Name", "")
                .with("DatabasePath", "");
    }

    static Record subclass() {
        return new Record(REMOTE + "SubclassEntry").with("Handle", 0).with("Cache", 64).with("ClassName", "")
                .with("NodeName", "").with("DeltaPath", "").with("NumberOfEngines", 1).with("MaxDeltaFileSize", 0)
                .with("MaxDeltaFileRatio", 0).with("RescheduleTimeout", 0);
    }

    static Record account() {
        return new Record(REMOTE + "AccountEntry").with("Name", "").with("Exist", false).with("DomainName", "")
                .with("Password", "");
    }

    /** Values under prefix in p into r (of the types r holds). */
    static Record read(Record r, Properties p, String prefix) {
        for (String key : new ArrayList<>(r.values.keySet())) {
            String v = p.getProperty(prefix + key);
            if (v == null) {
                continue;
            }
            Object old = r.values.get(key);
            try {
                if (old instanceof Integer) {
                    r.values.put(key, Integer.parseInt(v));
                } else if (old instanceof Double) {
                    r.values.put(key, Double.parseDouble(v));
                } else if (old instanceof Boolean) {
                    r.values.put(key, Boolean.parseBoolean(v));
                } else if (old instanceof Character) {
                    r.values.put(key, v.isEmpty() ? '/' : v.charAt(0));
                } else {
                    r.values.put(key, v);
                }
            } catch (NumberFormatException e) {
                // the default stays
            }
        }
        return r;
    }

    static void write(Record r, Properties p, String prefix, List<String> keys) {
        for (String key : keys) {
            Object v = r.values.get(key);
            if (v != null) {
                p.setProperty(prefix + key, v.toString());
            }
        }
    }
}
