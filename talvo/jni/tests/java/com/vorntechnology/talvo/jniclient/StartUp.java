package com.vorntechnology.talvo.jniclient;

/** Test start-up class: records the arguments of each run for the C++ test. */
public final class StartUp {
    public static String[] lastArgs;
    public static int runs;

    private StartUp() {}

    public static void main(String[] args) {
        lastArgs = args.clone();
        runs++;
    }
}
