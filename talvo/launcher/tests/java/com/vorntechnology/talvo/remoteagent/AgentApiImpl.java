package com.vorntechnology.talvo.remoteagent;

import fixtures.LaunchRecord;

/** Test entry class of talvoagent. */
public final class AgentApiImpl {
    private AgentApiImpl() {}

    public static void main(String[] args) {
        LaunchRecord.main(args);
    }

    public static void checkMain() throws InterruptedException {
        LaunchRecord.check();
    }
}
