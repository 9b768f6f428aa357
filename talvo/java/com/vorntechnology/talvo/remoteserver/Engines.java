package com.vorntechnology.talvo.remoteserver;

import com.vorntechnology.talvo.jniclient.ApiException;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

/** The engine instances: corvaned processes of the views, started on the service's support folder. */
final class Engines {
    private final Settings settings;
    private final Service service;
    private final Map<Databases.View, Process> running = new ConcurrentHashMap<>();

    Engines(Settings settings, Service service) {
        this.settings = settings;
        this.service = service;
    }

    boolean isRunning(Databases.View v) {
        Process p = running.get(v);
        return p != null && p.isAlive();
    }

    /** corvane.ini of the support folder: one connection and one database section per view. */
    synchronized void writeSettings() {
        StringBuilder ini = new StringBuilder("; written by the remote administration service\n");
        for (Databases.Database d : service.storage.databases()) {
            for (Databases.View v : d.views()) {
                String conn = v.connection();
                ini.append("\n[Connection ").append(conn).append("]\nPort=").append(v.port())
                   .append("\nBindAll=no\nHost=127.0.0.1\nMaxUsers=64\nTraceType=1\nTraceFile=")
                   .append(settings.home.resolve("log").resolve(conn + ".trc")).append("\nSqlTmpPath=")
                   .append(settings.home.resolve("tmp")).append("\n");
            }
            ini.append("\n[Database ").append(d.name()).append("]\nDatabasePath=").append(d.enginePath())
               .append("\nCache=").append(d.cache()).append("\n");
        }
        try {
            Path file = settings.home.resolve("support").resolve("corvane.ini");
            Path tmp = file.resolveSibling("corvane.ini.tmp");
            Files.writeString(tmp, ini.toString(), StandardCharsets.UTF_8);
            Files.move(tmp, file, java.nio.file.StandardCopyOption.REPLACE_EXISTING);
        } catch (IOException e) {
            throw new ApiException(ApiException.FAILED, "The engine settings cannot be written", e.getMessage());
        }
    }

    /** Starts the view's engine and waits for its ready line. */
    void start(Databases.View v) {
        if (isRunning(v)) {
            return;
        }
        Path program = settings.program("corvaned");
        if (!Files.isExecutable(program)) {
            throw new ApiException(ApiException.NOT_AVAILABLE, "not available on this server", program + " is missing");
        }
        writeSettings();
        ProcessBuilder pb = new ProcessBuilder(program.toString(), v.connection(), v.database().name());
        pb.environment().put("CORVANE", "SUPPORT:" + settings.home.resolve("support"));
        pb.environment().put("CORVANE_IPCDIR", settings.home.resolve("ipc").toString());
        Path out = settings.home.resolve("log").resolve(v.connection() + ".out");
        pb.redirectOutput(ProcessBuilder.Redirect.appendTo(out.toFile()));
        Process p;
        try {
            p = pb.start();
        } catch (IOException e) {
            throw new ApiException(ApiException.FAILED, "The engine cannot be started", e.getMessage());
        }
        CountDownLatch ready = new CountDownLatch(1);
        List<String> lastLines = new ArrayList<>();
        Thread reader = new Thread(() -> {
            try (BufferedReader r = new BufferedReader(new InputStreamReader(p.getErrorStream(), StandardCharsets.UTF_8));
                 PrintStream copy = new PrintStream(new java.io.FileOutputStream(out.toFile(), true), true,
                                                    StandardCharsets.UTF_8)) {
                String line;
                while ((line = r.readLine()) != null) {
                    copy.println(line);
                    synchronized (lastLines) {
                        lastLines.add(line);
                        if (lastLines.size() > 5) {
                            lastLines.remove(0);
                        }
                    }
                    if (line.contains("Accepting connections")) {
                        ready.countDown();
                    }
                }
            } catch (IOException e) {
                // the engine ended
            }
            ready.countDown();
        }, "talvo-engine-" + v.connection());
        reader.setDaemon(true);
        reader.start();
        try {
            ready.await(120, TimeUnit.SECONDS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
        if (!p.isAlive()) {
            String why;
            synchronized (lastLines) {
                why = String.join(" / ", lastLines);
            }
            throw new ApiException(ApiException.FAILED, "The engine did not start", why);
        }
        running.put(v, p);
        p.onExit().thenRun(() -> {
            if (running.remove(v, p)) {
                v.ended();
            }
        });
    }

    /** SIGTERM and a wait; a forced end after a minute. */
    void stop(Databases.View v, boolean force) {
        Process p = running.remove(v);
        if (p == null) {
            return;
        }
        if (force) {
            p.destroyForcibly();
        } else {
            p.destroy();
        }
        try {
            if (!p.waitFor(60, TimeUnit.SECONDS)) {
                p.destroyForcibly();
                p.waitFor(10, TimeUnit.SECONDS);
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    void stopAll() {
        for (Databases.View v : new ArrayList<>(running.keySet())) {
            stop(v, false);
        }
    }
}
