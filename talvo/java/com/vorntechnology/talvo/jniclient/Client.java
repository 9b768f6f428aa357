package com.vorntechnology.talvo.jniclient;

import com.vorntechnology.talvo.common.Crypto;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.time.LocalDateTime;

/** The client's installation folder and its log, set by StartUp. */
public final class Client {
    private static volatile String home = ".";
    private static volatile PrintStream log;

    private Client() {}

    static void start(String folder, boolean logging) {
        home = folder;
        if (logging) {
            try {
                log = new PrintStream(new FileOutputStream(folder + "/LOG/client.log", true), true, StandardCharsets.UTF_8);
            } catch (IOException e) {
                log = null;
            }
        }
    }

    public static String home() {
        return home;
    }

    public static Crypto crypto() {
        try {
            return Crypto.ofInstallation(home);
        } catch (IOException e) {
            throw new ApiException(ApiException.FAILED, "The client's key cannot be read", e.getMessage());
        }
    }

    public static void log(String text) {
        PrintStream p = log;
        if (p != null) {
            p.println(LocalDateTime.now() + " " + text);
        }
    }
}
