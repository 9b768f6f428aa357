package com.vorntechnology.talvo.remoteserver;

import com.vorntechnology.talvo.jniclient.ApiException;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * The service's settings, system properties of its JVM (talvoserver's -J options): talvoserver_dir (the
 * installation folder), talvo.port (the RMI registry's port, 1099), talvo.bind (the address it listens
 * on, 127.0.0.1), talvo.roots (the folders a client may reach, ':'-separated: the installation folder),
 * talvo.bin (corvaned, corvmerge, talvoagent and the service-manager programs: <dir>/bin).
 */
final class Settings {
    final Path home;
    final int port;
    final String bind;
    final List<Path> roots = new ArrayList<>();
    final Path bin;
    final String agentFolder;

    Settings() throws IOException {
        String dir = System.getProperty("talvoserver_dir");
        if (dir == null || dir.isEmpty()) {
            throw new IOException("talvoserver_dir is not set");
        }
        home = Path.of(dir).toAbsolutePath().normalize();
        port = Integer.parseInt(System.getProperty("talvo.port", "1099"));
        bind = System.getProperty("talvo.bind", "127.0.0.1");
        for (String r : System.getProperty("talvo.roots", home.toString()).split(":")) {
            if (!r.isEmpty()) {
                roots.add(real(Path.of(r)));
            }
        }
        bin = Path.of(System.getProperty("talvo.bin", home.resolve("bin").toString()));
        agentFolder = Files.isExecutable(bin.resolve("talvoagent")) ? bin.toString() : null;
        for (String sub : new String[] {"data", "log", "LOG", "support", "tmp", "etc"}) {
            Files.createDirectories(home.resolve(sub));
        }
        Files.createDirectories(home.resolve("ipc"));
        Files.setPosixFilePermissions(home.resolve("ipc"), java.nio.file.attribute.PosixFilePermissions.fromString("rwx------"));
    }

    /** The path with every existing part resolved (links too), the rest appended. */
    static Path real(Path p) {
        Path abs = p.toAbsolutePath().normalize();
        Path existing = abs;
        Path rest = Path.of("");
        while (existing != null && !Files.exists(existing)) {
            rest = existing.getFileName().resolve(rest);
            existing = existing.getParent();
        }
        try {
            return existing == null ? abs : existing.toRealPath().resolve(rest).normalize();
        } catch (IOException e) {
            return abs;
        }
    }

    /** A path a client names, refused unless it lies inside a root. */
    Path allowed(String path) {
        if (path == null || path.isEmpty() || path.indexOf('\0') >= 0) {
            throw new ApiException(ApiException.PATH_NOT_ALLOWED, "path not allowed", String.valueOf(path));
        }
        Path p = real(Path.of(path));
        for (Path r : roots) {
            if (p.startsWith(r)) {
                return p;
            }
        }
        throw new ApiException(ApiException.PATH_NOT_ALLOWED, "path not allowed", path);
    }

    Path program(String name) {
        return bin.resolve(name);
    }
}
