package com.vorntechnology.talvo.jniclient.api;

import fixtures.Recorder;

/** A recording client root: each call is recorded and answered as the test scripted. */
public class TalvoApi {
    public static TalvoApi create() {
        Recorder.record("create");
        return Recorder.nullResults ? null : new TalvoApi();
    }

    public boolean checkVersion(int version) {
        Recorder.record("checkVersion(" + version + ")");
        return Recorder.answer;
    }

    public String encryptPassword(String password) {
        Recorder.record("encryptPassword[" + password + "]");
        return "enc:" + password;
    }

    public String decryptPassword(String text) {
        Recorder.record("decryptPassword[" + text + "]");
        return "dec:" + text;
    }

    public int connect(String domain, String user, String password, String host, int port) {
        Recorder.record("connect(" + domain + "," + user + "," + password + "," + host + "," + port + ")");
        return 42;
    }

    public void disconnect() {
        Recorder.record("disconnect");
    }

    public DatabaseStorageApi getDatabaseStorage() {
        Recorder.record("getDatabaseStorage");
        return Recorder.nullResults ? null : new DatabaseStorageApi();
    }

    public DirectoryManagerApi getDirectoryManager() {
        Recorder.record("getDirectoryManager");
        return Recorder.nullResults ? null : new DirectoryManagerApi();
    }

    public FileApi getFile() {
        Recorder.record("getFile");
        return Recorder.nullResults ? null : new FileApi();
    }

    public AccountManagerApi getAccountManager() {
        Recorder.record("getAccountManager");
        return Recorder.nullResults ? null : new AccountManagerApi();
    }

    public LogManagerApi getLogManager() {
        Recorder.record("getLogManager");
        return Recorder.nullResults ? null : new LogManagerApi();
    }

    public void destroy() {
        Recorder.record("destroy " + System.identityHashCode(this));
    }
}
