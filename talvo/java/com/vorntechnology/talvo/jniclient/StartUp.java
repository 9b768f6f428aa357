package com.vorntechnology.talvo.jniclient;

/** The start-up class of the native client's JVM: {installation folder, logger switch}. */
public final class StartUp {
    private StartUp() {}

    public static void main(String[] args) {
        String folder = args.length > 0 ? args[0] : ".";
        boolean logging = args.length > 1 && args[1].equalsIgnoreCase("true");
        Client.start(folder, logging);
        Client.log("client started");
    }
}
