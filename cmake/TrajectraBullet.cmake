# Bullet Physics as one imported target, Trajectra::BulletPhysics, from the variables of
# find_package(Bullet) (CMake's FindBullet), which gives no target of its own. Used by the build and
# by the installed package alike.
if(NOT TARGET Trajectra::BulletPhysics)
	add_library(Trajectra::BulletPhysics INTERFACE IMPORTED)
	target_include_directories(Trajectra::BulletPhysics INTERFACE ${BULLET_INCLUDE_DIRS})
	target_link_libraries(Trajectra::BulletPhysics INTERFACE ${BULLET_LIBRARIES})
endif()
