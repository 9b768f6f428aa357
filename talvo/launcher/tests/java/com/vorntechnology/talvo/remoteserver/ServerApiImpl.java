package com.vorntechnology.talvo.remoteserver;

import fixtures.LaunchRecord;

/** Test entry class of talvoserver. */
public final class ServerApiImpl {
    private static final ServerApiImpl INSTANCE = new ServerApiImpl();

    private ServerApiImpl() {}

    public static void main(String[] args) {
        LaunchRecord.main(args);
    }

    public static void checkMain() throws InterruptedException {
        LaunchRecord.check();
    }

    public static ServerApiImpl getInstance() {
        return INSTANCE;
    }

    public void shutdown() {
        LaunchRecord.write("fixture.shutdown", "shutdown\n", true);
    }
}
